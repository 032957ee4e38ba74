#!/bin/bash
# "vortelle --idle 3" under Xvfb with "xset s 3": the watcher reads the X
# server's idle time (MIT-SCREEN-SAVER), starts the saver about 3 s after the
# last input, a key ends it and the next idle period starts it again; it
# refuses to run beside the real XScreenSaver daemon; with no display, bus or
# compositor at all it says what it looked for and exits 1.
#
# usage: x11_idle_test.sh PATH/TO/vortelle
# Exit 0 pass, 1 fail, 77 skipped (tools not installed).
set -u
BIN=${1:?usage: $0 PATH/TO/vortelle}
for tool in Xvfb xdotool xset xscreensaver xscreensaver-command setpriv; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
. "$(dirname "$0")/../../lib/xvfb.sh"
. "$(dirname "$0")/../../lib/session.sh"
session_dir vortelle-x11-idle "$BIN"
DAEMON_PID=
end_all() {
    # The daemon runs in a session of its own, with helpers: end the group.
    [ -n "$DAEMON_PID" ] && kill -TERM -- "-$DAEMON_PID" 2>/dev/null && wait "$DAEMON_PID" 2>/dev/null
    end_session
}
trap end_all EXIT
fail() {
    echo "FAIL: $*"
    [ -s "$WORK/idle.log" ] && { echo "--- idle.log"; tail -20 "$WORK/idle.log"; }
    exit 1
}
V=$WORK/bin/vortelle

# Nothing at all to watch.
as_user "$V" --idle 3 >"$WORK/none.log" 2>&1
status=$?
[ "$status" -eq 1 ] && grep -q 'nothing tells this session' "$WORK/none.log" || fail "no session: status $status: $(cat "$WORK/none.log")"
echo "ok: no session: status 1: $(cat "$WORK/none.log")"

start_xvfb 800x600
unset WAYLAND_DISPLAY
xset s 3 || fail "xset s 3"

starts() { grep -c 'started the saver' "$WORK/idle.log"; }
started_count() { [ "$(starts)" -ge "$1" ]; }
session_start "$WORK/idle.log" "$V" --idle 3
WATCHER=$STARTED
wait_until 5000 "the watcher to say what it watches" grep -q 'after 3 s of idle (MIT-SCREEN-SAVER' "$WORK/idle.log"
echo "ok: $(head -n1 "$WORK/idle.log")"
for n in 1 2; do
    xdotool key a
    since=$(now_ms)
    wait_until 8000 "idle period $n: the saver to start" started_count "$n"
    after=$(( $(now_ms) - since ))
    [ "$after" -ge 2500 ] || fail "idle period $n: the saver started ${after} ms after the last key"
    SAVER=$(grep 'started the saver' "$WORK/idle.log" | tail -n1 | sed -E 's/.*process ([0-9]+).*/\1/')
    wait_until 5000 "idle period $n: the saver's window" eval 'xdotool search --pid "$SAVER" >/dev/null 2>&1'
    echo "ok: idle period $n: the saver started ${after} ms after the last key"
    sleep 0.5
    xdotool key a
    wait_until 5000 "idle period $n: a key to end the saver" eval '! running "$SAVER"'
    echo "ok: idle period $n: a key ended the saver"
done
kill -TERM "$WATCHER"
wait_until 5000 "SIGTERM to end the watcher" eval '! running "$WATCHER"'
wait "$WATCHER" || fail "the watcher ended with status $? on SIGTERM"

# The real XScreenSaver daemon: it starts savers itself.
user_command xscreensaver -no-splash
setsid "${USER_COMMAND[@]}" >"$WORK/daemon.log" 2>&1 &
DAEMON_PID=$!
wait_until 10000 "the XScreenSaver daemon" eval 'as_user xscreensaver-command -version >/dev/null 2>&1'
as_user "$V" --idle 3 >"$WORK/daemon-idle.log" 2>&1
status=$?
[ "$status" -eq 1 ] && grep -q 'XScreenSaver daemon runs' "$WORK/daemon-idle.log" ||
    fail "beside the daemon: status $status: $(cat "$WORK/daemon-idle.log")"
echo "ok: refused beside the XScreenSaver daemon: $(cat "$WORK/daemon-idle.log")"
echo "PASS"
