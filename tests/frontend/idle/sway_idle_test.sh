#!/bin/bash
# "vortelle --idle 3" on a headless sway, through org_kde_kwin_idle (sway
# 1.7 offers no newer protocol): the saver starts about 3 s after the last
# input, a key ends it, the next idle period starts it again; an idle
# inhibitor held by a client on a visible window keeps it from starting
# until the client lets go; a second watcher is refused; SIGTERM ends the
# watcher and its saver; the compositor going away ends the watcher with
# status 1 at once.
#
# usage: sway_idle_test.sh PATH/TO/vortelle PATH/TO/idle_inhibitor_client
# Exit 0 pass, 1 fail, 77 skipped (sway and friends not installed).
set -u
BIN=${1:?usage: $0 PATH/TO/vortelle PATH/TO/idle_inhibitor_client}
INHIBITOR=${2:?usage: $0 PATH/TO/vortelle PATH/TO/idle_inhibitor_client}
for tool in sway swaymsg wtype jq setpriv; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
. "$(dirname "$0")/../../lib/xvfb.sh"
. "$(dirname "$0")/../../lib/session.sh"
session_dir vortelle-sway-idle "$BIN" "$INHIBITOR"
fail() {
    echo "FAIL: $*"
    for log in idle sway inhibitor; do
        [ -s "$WORK/$log.log" ] && { echo "--- $log.log"; tail -20 "$WORK/$log.log"; }
    done
    exit 1
}
V=$WORK/bin/vortelle
start_sway 1280x720

starts() { grep -c 'started the saver' "$WORK/idle.log"; }
saver_pid() { grep 'started the saver' "$WORK/idle.log" | tail -n1 | sed -E 's/.*process ([0-9]+).*/\1/'; }
started_count() { [ "$(starts)" -ge "$1" ]; }

session_start "$WORK/idle.log" "$V" --idle 3
WATCHER=$STARTED
wait_until 5000 "the watcher to say what it watches" grep -q 'after 3 s of idle (org_kde_kwin_idle' "$WORK/idle.log"
echo "ok: $(head -n1 "$WORK/idle.log")"

# idle_start N WHAT: a key, then the Nth start between 2.5 s and 8 s later.
idle_start() {
    key a
    local since
    since=$(now_ms)
    wait_until 8000 "$2: the saver to start after 3 s idle" started_count "$1"
    local after=$(( $(now_ms) - since ))
    [ "$after" -ge 2500 ] || fail "$2: the saver started ${after} ms after the last key"
    SAVER=$(saver_pid)
    wait_until 5000 "$2: the saver's window" eval '[ -n "$(views "$SAVER")" ]'
    echo "ok: $2: started ${after} ms after the last key, full screen: $(views "$SAVER")"
}
idle_start 1 "first idle period"
key a
wait_until 5000 "a key to end the saver" eval '! running "$SAVER"'
wait_until 2000 "the watcher to see the saver end" grep -q 'the saver ended' "$WORK/idle.log"
echo "ok: a key ended the saver; the watcher watches again"
idle_start 2 "the next idle period"
key a
wait_until 5000 "a key to end the second saver" eval '! running "$SAVER"'

# An idle inhibitor on a visible window: nothing starts.
session_start "$WORK/inhibitor.log" "$WORK/bin/idle_inhibitor_client"
INHIBITING=$STARTED
wait_until 5000 "the inhibitor client" grep -q inhibiting "$WORK/inhibitor.log"
key a
sleep 7
[ "$(starts)" -eq 2 ] || fail "the saver started while an idle inhibitor was held"
echo "ok: no start in 7 s while a client holds an idle inhibitor"
kill -TERM "$INHIBITING"
wait_until 8000 "the saver to start once the inhibitor is gone" started_count 3
SAVER=$(saver_pid)
echo "ok: the saver started ${ELAPSED} ms after the inhibitor went away"

# One watcher per session.
as_user "$V" --idle 3 >"$WORK/second.log" 2>&1
status=$?
[ "$status" -eq 1 ] && grep -q 'already runs' "$WORK/second.log" || fail "second watcher: status $status, $(cat "$WORK/second.log")"
echo "ok: a second watcher is refused: $(cat "$WORK/second.log")"

# SIGTERM ends the watcher and the saver it started.
running "$SAVER" || fail "the saver is not running"
kill -TERM "$WATCHER"
wait_until 5000 "SIGTERM to end the watcher" eval '! running "$WATCHER"'
wait "$WATCHER"
status=$?
[ "$status" -eq 0 ] || fail "the watcher ended with status $status on SIGTERM"
running "$SAVER" && fail "the saver outlived its watcher"
echo "ok: SIGTERM ended the watcher (status 0) and its saver"

# The compositor goes away: a message and status 1, at once.
watcher_ends_with_server "$V" "$WORK/idle.log" 30 "$SWAY_PID" "the compositor" 3000 \
    'lost the connection to the Wayland compositor'
echo "PASS"
