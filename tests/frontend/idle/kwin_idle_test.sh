#!/bin/bash
# "vortelle --idle" under KWin's virtual backend, which offers
# ext-idle-notify-v1 (and the older org_kde_kwin_idle: the newer one must be
# chosen): the saver starts full screen after the delay without input,
# SIGTERM ends the watcher and its saver, and KWin going away ends the
# watcher with status 1.
#
# KWin carries a file capability that a container may not grant (exec fails
# with EPERM): the test runs a plain copy, named kwin_wayland as KWin's own
# platform plugin requires.
#
# usage: kwin_idle_test.sh PATH/TO/vortelle
# Exit 0 pass, 1 fail, 77 skipped (KWin not installed).
set -u
BIN=${1:?usage: $0 PATH/TO/vortelle}
for tool in kwin_wayland dbus-daemon busctl setpriv; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
. "$(dirname "$0")/../../lib/xvfb.sh"
. "$(dirname "$0")/../../lib/session.sh"
session_dir vortelle-kwin "$BIN" "$(command -v kwin_wayland)"
fail() {
    echo "FAIL: $*"
    for log in idle kwin; do
        [ -s "$WORK/$log.log" ] && { echo "--- $log.log"; tail -20 "$WORK/$log.log"; }
    done
    exit 1
}
V=$WORK/bin/vortelle
start_bus
session_start "$WORK/kwin.log" env QT_QPA_PLATFORM= "$WORK/bin/kwin_wayland" --virtual --width 1280 --height 720 \
    --socket kwin-test
KWIN=$STARTED
wait_until 20000 "KWin's socket" eval 'running "$KWIN" && [ -S "$WORK/rt/kwin-test" ] || { running "$KWIN" || fail "KWin did not start"; false; }'
export WAYLAND_DISPLAY=kwin-test

session_start "$WORK/idle.log" "$V" --idle 2
WATCHER=$STARTED
since=$(now_ms)
wait_until 5000 "the watcher to say what it watches" grep -q 'after 2 s of idle (ext-idle-notify-v1' "$WORK/idle.log"
echo "ok: $(head -n1 "$WORK/idle.log")"
wait_until 8000 "the saver to start" grep -q 'started the saver' "$WORK/idle.log"
after=$(( $(now_ms) - since ))
[ "$after" -ge 1500 ] || fail "the saver started after ${after} ms"
SAVER=$(grep 'started the saver' "$WORK/idle.log" | sed -E 's/.*process ([0-9]+).*/\1/')
sleep 1
running "$SAVER" || fail "the saver did not keep running"
echo "ok: the saver started ${after} ms after the watcher, without input"

kill -TERM "$WATCHER"
wait_until 5000 "SIGTERM to end the watcher" eval '! running "$WATCHER"'
wait "$WATCHER" || fail "the watcher ended with status $? on SIGTERM"
running "$SAVER" && fail "the saver outlived its watcher"
echo "ok: SIGTERM ended the watcher (status 0) and its saver"

watcher_ends_with_server "$V" "$WORK/idle.log" 60 "$KWIN" KWin 5000
echo "PASS"
