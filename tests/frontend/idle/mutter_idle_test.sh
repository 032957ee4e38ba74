#!/bin/bash
# "vortelle --idle" under a headless GNOME mutter, which offers no Wayland
# idle protocol: the watcher uses org.gnome.Mutter.IdleMonitor on the session
# bus. While an application holds an idle inhibitor with the session manager
# (a stand-in: gnome-session needs a full systemd user session), nothing
# starts; once it lets go the saver starts; SIGTERM ends watcher and saver;
# mutter leaving the bus ends the watcher with status 1.
#
# usage: mutter_idle_test.sh PATH/TO/vortelle PATH/TO/session_manager_stub
# Exit 0 pass, 1 fail, 77 skipped (mutter not installed).
set -u
BIN=${1:?usage: $0 PATH/TO/vortelle PATH/TO/session_manager_stub}
STUB=${2:?usage: $0 PATH/TO/vortelle PATH/TO/session_manager_stub}
for tool in mutter dbus-daemon busctl setpriv; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
. "$(dirname "$0")/../../lib/xvfb.sh"
. "$(dirname "$0")/../../lib/session.sh"
session_dir vortelle-mutter "$BIN" "$STUB"
fail() {
    echo "FAIL: $*"
    for log in idle mutter stub; do
        [ -s "$WORK/$log.log" ] && { echo "--- $log.log"; tail -20 "$WORK/$log.log"; }
    done
    exit 1
}
V=$WORK/bin/vortelle
# phase STUB-ARGS WHO: a bus, the stand-in and mutter of their own; an
# inhibitor held for 6 s keeps the saver from starting, letting go starts it;
# SIGTERM ends watcher and saver. WHO honours the inhibitor: mutter, which
# reads the session manager's InhibitedActions, or (without that property)
# the watcher, which asks IsInhibited and hears InhibitorRemoved.
phase() {
    local stub_args=$1 who=$2
    start_bus
    BUS=$STARTED
    session_start "$WORK/stub.log" "$WORK/bin/session_manager_stub" $stub_args
    STUB_PID=$STARTED
    wait_until 5000 "the session manager stand-in" grep -q ready "$WORK/stub.log"
    session_start "$WORK/mutter.log" mutter --headless --virtual-monitor 1280x720 --wayland --no-x11 \
        --wayland-display=mutter-test
    MUTTER=$STARTED
    wait_until 20000 "mutter's idle monitor" eval 'running "$MUTTER" || fail "mutter did not start"; as_user busctl --user status org.gnome.Mutter.IdleMonitor >/dev/null 2>&1'
    export WAYLAND_DISPLAY=mutter-test
    cookie=$(session_manager Inhibit susu video-player 0 "playing a video" 8 | awk '{print $2}')
    [ -n "$cookie" ] || fail "Inhibit gave no cookie"

    session_start "$WORK/idle.log" "$V" --idle 2
    WATCHER=$STARTED
    wait_until 5000 "the watcher to say what it watches" grep -q 'after 2 s of idle (org.gnome.Mutter.IdleMonitor' "$WORK/idle.log"
    echo "ok: $(head -n1 "$WORK/idle.log")"
    sleep 6
    grep -q 'started the saver' "$WORK/idle.log" && fail "the saver started while an inhibitor was held"
    if [ "$who" = watcher ]; then
        grep -q 'inhibits the screen saver' "$WORK/idle.log" || fail "the watcher did not ask about inhibitors"
    fi
    echo "ok: nothing started in 6 s while an application inhibits idle (honoured by $who)"
    session_manager Uninhibit u "$cookie" >/dev/null || fail "Uninhibit"
    wait_until 6000 "the saver to start once the inhibitor went away" grep -q 'started the saver' "$WORK/idle.log"
    SAVER=$(grep 'started the saver' "$WORK/idle.log" | sed -E 's/.*process ([0-9]+).*/\1/')
    echo "ok: the saver started ${ELAPSED} ms after the inhibitor went away"
    sleep 1
    running "$SAVER" || fail "the saver did not keep running under mutter"
    echo "ok: the saver runs under mutter"

    kill -TERM "$WATCHER"
    wait_until 5000 "SIGTERM to end the watcher" eval '! running "$WATCHER"'
    wait "$WATCHER" || fail "the watcher ended with status $? on SIGTERM"
    running "$SAVER" && fail "the saver outlived its watcher"
    echo "ok: SIGTERM ended the watcher (status 0) and its saver"
}
session_manager() {
    as_user busctl --user call org.gnome.SessionManager /org/gnome/SessionManager org.gnome.SessionManager "$@"
}
end_phase() {
    local pid
    for pid in "$MUTTER" "$STUB_PID" "$BUS"; do
        kill -TERM "$pid"
        wait "$pid" 2>/dev/null
    done
    rm -f "$WORK/rt/bus"
    unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
}
phase "" mutter
end_phase
phase --no-inhibited-actions watcher

watcher_ends_with_server "$V" "$WORK/idle.log" 60 "$MUTTER" mutter 5000
echo "PASS"
