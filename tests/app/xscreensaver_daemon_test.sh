#!/bin/bash
# The real XScreenSaver daemon under Xvfb runs the saver as its hack, from the
# entry "vortelle --register-xscreensaver" appended to a ~/.xscreensaver that
# listed another hack: after
# "xscreensaver-command -activate" the screen shows colourful lines that
# change from one second to the next, and "-deactivate" ends the hack (no
# process left, LastSpeed written). The daemon refuses to launch hacks as
# root, so as root it runs as nobody.
#
# usage: xscreensaver_daemon_test.sh PATH/TO/vortelle
# Exit 0 pass, 1 fail, 77 skipped (tools not installed).
set -u

BIN=${1:?usage: $0 PATH/TO/vortelle}
for tool in Xvfb xscreensaver xscreensaver-command import convert; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
AS_USER=()
if [ "$(id -u)" -eq 0 ]; then
    command -v runuser >/dev/null 2>&1 || { echo "SKIP: runuser is not installed"; exit 77; }
    AS_USER=(runuser -u nobody --)
fi

# shellcheck source=../lib/xvfb.sh
. "$(dirname "$0")/../lib/xvfb.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vortelle-daemon.XXXXXX")
chmod 755 "$WORK"
XVFB_PID=
DAEMON_PID=
cleanup() {
    # The daemon was started in a session of its own: end that group only.
    if [ -n "$DAEMON_PID" ] && kill -TERM -- "-$DAEMON_PID" 2>/dev/null; then
        for _ in $(seq 20); do kill -0 "$DAEMON_PID" 2>/dev/null || break; sleep 0.1; done
        kill -KILL -- "-$DAEMON_PID" 2>/dev/null
        wait "$DAEMON_PID" 2>/dev/null
    fi
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    [ -s "$WORK/daemon.log" ] && { echo "--- daemon log (last 40 lines)"; tail -40 "$WORK/daemon.log"; }
    exit 1
}

# The program where the daemon's user can run it (the build tree may be in a
# home directory nobody else may enter).
mkdir -p "$WORK/bin" "$WORK/home"
cp "$BIN" "$WORK/bin/vortelle" && chmod 755 "$WORK/bin/vortelle" || fail "copying the program"
HOME_DIR=$WORK/home
# A settings file as the daemon's dialog writes it, listing another hack;
# "selected: 1" is the entry the registration appends.
cat >"$HOME_DIR/.xscreensaver" <<EOF
mode:		one
selected:	1
lock:		False
timeout:	0:30:00
fade:		False
unfade:		False
splash:		False
dpmsEnabled:	False
programs:								      \\
				qix --root				    \\n

pointerHysteresis:	10
EOF
[ ${#AS_USER[@]} -gt 0 ] && chown -R nobody:nogroup "$HOME_DIR"

"${AS_USER[@]}" env -i HOME="$HOME_DIR" PATH=/usr/bin:/bin "$WORK/bin/vortelle" --register-xscreensaver \
    >"$WORK/register.log" 2>&1 || { cat "$WORK/register.log"; fail "--register-xscreensaver failed"; }
grep -q "vortelle --root" "$HOME_DIR/.xscreensaver" || fail "--register-xscreensaver added no entry"
echo "ok: $(cat "$WORK/register.log")"

start_xvfb 800x600

setsid "${AS_USER[@]}" env -i HOME="$HOME_DIR" DISPLAY="$DISPLAY" PATH=/usr/bin:/bin \
    xscreensaver -no-splash -verbose >"$WORK/daemon.log" 2>&1 &
DAEMON_PID=$!
for _ in $(seq 100); do
    xscreensaver-command -version >/dev/null 2>&1 && break
    sleep 0.1
done
xscreensaver-command -version >/dev/null 2>&1 || fail "the daemon did not start"

# The registered command names the program by path, or by name when a
# package put it in the daemon's hack directory.
DAEMON_USER=$(id -un)
[ ${#AS_USER[@]} -gt 0 ] && DAEMON_USER=nobody
hack_pids() { pgrep -u "$DAEMON_USER" -f '(^|/)vortelle --root' || true; }

xscreensaver-command -activate >/dev/null || fail "xscreensaver-command -activate failed"
for _ in $(seq 100); do
    [ -n "$(hack_pids)" ] && break
    sleep 0.1
done
pid=$(hack_pids)
[ -n "$pid" ] || fail "the daemon launched no hack"
grep -q 'XSCREENSAVER_WINDOW=' <(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null) ||
    fail "the hack was started without XSCREENSAVER_WINDOW"
sleep 1.5

import -window root "$WORK/shot1.png" || fail "screenshot failed"
sleep 1
import -window root "$WORK/shot2.png" || fail "screenshot failed"
n=$(convert "$WORK/shot1.png" -format '%k' info:)
lit=$(convert "$WORK/shot1.png" -fill white +opaque black -colorspace gray -format '%[fx:int(mean*1000)/10]' info:)
echo "daemon's window: $n colours, ${lit}% lit"
[ "$n" -gt 20 ] || fail "only $n colours on the screen"
awk -v l="$lit" 'BEGIN { exit !(l >= 2 && l <= 90) }' || fail "${lit}% lit: not lines on black"
cmp -s "$WORK/shot1.png" "$WORK/shot2.png" && fail "the picture did not change in one second"
echo "ok: the hack draws changing lines in the daemon's window"

xscreensaver-command -deactivate >/dev/null || fail "xscreensaver-command -deactivate failed"
start=$(now_ms)
while [ -n "$(hack_pids)" ]; do
    [ $(( $(now_ms) - start )) -gt 5000 ] && fail "the hack is still running 5 s after -deactivate"
    sleep 0.05
done
echo "ok: -deactivate ended the hack after $(( $(now_ms) - start )) ms"
grep -qi '^LastSpeed=[0-9]' "$HOME_DIR/.config/vortelle/control.ini" 2>/dev/null ||
    fail "the hack did not write LastSpeed: it was not ended cleanly"
if grep -E 'vortelle.*(exited|crashed|killed|signal)' "$WORK/daemon.log" | grep -vqE 'exited with status 0|SIGTERM|signal 15|terminated'; then
    fail "the daemon reports an unclean end of the hack"
fi
[ -n "${SHOW_LOG:-}" ] && cat "$WORK/daemon.log"
echo "PASS"
exit 0
