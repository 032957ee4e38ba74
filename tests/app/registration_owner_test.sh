#!/bin/bash
# --register-xscreensaver on the real ~/.xscreensaver of another user: the
# replaced file keeps its owner, group and mode, whoever runs it. As root on
# nobody's file; as nobody (with "users" as a second group) on a file of group
# "users"; and as nobody on a file of a group nobody is not in, which cannot
# be replaced without changing its group, so it is left as it was.
#
# usage: registration_owner_test.sh PATH/TO/vortelle PATH/TO/xscreensaver-daemon.txt
# Exit 0 pass, 1 fail, 77 skipped (not root, or no runuser).
set -u

BIN=${1:?usage: $0 PATH/TO/vortelle FIXTURE}
FIXTURE=${2:?usage: $0 PATH/TO/vortelle FIXTURE}
[ "$(id -u)" -eq 0 ] || { echo "SKIP: changing owners needs root"; exit 77; }
command -v runuser >/dev/null 2>&1 || { echo "SKIP: runuser is not installed"; exit 77; }
getent group users >/dev/null || { echo "SKIP: no group 'users'"; exit 77; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vortelle-registration-owner.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
chmod 755 "$WORK"
fail() { echo "FAIL: $*"; [ -s "$WORK/run.log" ] && { echo "--- output"; cat "$WORK/run.log"; }; exit 1; }

# A home of nobody's holding a daemon-written file with the given group and mode.
HOMES=0
fresh_home() {
    HOMES=$((HOMES + 1))
    HOME_DIR="$WORK/home$HOMES"
    mkdir "$HOME_DIR" || fail "cannot make $HOME_DIR"
    cp "$FIXTURE" "$HOME_DIR/.xscreensaver"
    chown nobody:"$1" "$HOME_DIR/.xscreensaver"
    chmod "$2" "$HOME_DIR/.xscreensaver"
    chown nobody "$HOME_DIR"
}
owner_of() { stat -c '%U:%G %a' "$HOME_DIR/.xscreensaver"; }

# 1. Root, on nobody's file: still nobody's, still readable by nobody.
fresh_home users 640
HOME="$HOME_DIR" "$BIN" --register-xscreensaver >"$WORK/run.log" 2>&1 || fail "root could not register"
[ "$(owner_of)" = "nobody:users 640" ] || fail "as root the file became $(owner_of), not nobody:users 640"
runuser -u nobody -- grep -q 'vortelle --root' "$HOME_DIR/.xscreensaver" || fail "nobody cannot read the entry"
echo "ok: root's registration left nobody's file nobody:users 640"

# 2. Nobody, whose first group is nogroup, on a file of its second group.
fresh_home users 664
runuser -u nobody -g nogroup -G users -- env HOME="$HOME_DIR" "$BIN" --register-xscreensaver >"$WORK/run.log" 2>&1 ||
    fail "nobody could not register"
[ "$(owner_of)" = "nobody:users 664" ] || fail "as nobody the file became $(owner_of), not nobody:users 664"
grep -q 'vortelle --root' "$HOME_DIR/.xscreensaver" || fail "no entry added"
echo "ok: nobody's registration kept the group users"

# 3. Nobody, on its file of group root: writable, but a replacement would lose the group.
fresh_home root 664
before=$(md5sum <"$HOME_DIR/.xscreensaver")
runuser -u nobody -- env HOME="$HOME_DIR" "$BIN" --register-xscreensaver >"$WORK/run.log" 2>&1 &&
    fail "registered although the group could not be kept"
[ "$(owner_of)" = "nobody:root 664" ] || fail "the file became $(owner_of)"
[ "$(md5sum <"$HOME_DIR/.xscreensaver")" = "$before" ] || fail "the file changed"
grep -q "owner and group" "$WORK/run.log" || fail "the message does not say why"
grep -q 'vortelle --root' "$WORK/run.log" || fail "the message gives no line to add by hand"
ls -A "$HOME_DIR" | grep -q tmp && fail "a temporary was left: $(ls -A "$HOME_DIR")"
echo "ok: a file whose group cannot be kept is left as it was, and the message says why"
