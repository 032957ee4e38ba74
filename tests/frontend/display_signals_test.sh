#!/bin/bash
# The saver against displays it cannot reach, signals, and an X server that
# goes away: a clear message and an exit status, never an abort or a lost
# LastSpeed.
#
# usage: display_signals_test.sh PATH/TO/vortelle
# Exit 0 pass, 1 fail, 77 skipped (Xvfb or xdotool not installed).
set -u

BIN=${1:?usage: $0 PATH/TO/vortelle}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vortelle-display.XXXXXX")
XVFB_PIDS=()
SAVER=
cleanup() {
    [ -n "$SAVER" ] && kill -KILL "$SAVER" 2>/dev/null
    for pid in "${XVFB_PIDS[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK" || exit 1
export VORTELLE_INI="$WORK/control.ini"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM XDG_SESSION_TYPE

fail() {
    echo "FAIL: $*"
    [ -s saver.log ] && { echo "--- saver output"; cat saver.log; }
    exit 1
}

# ---------------------------------------------------------------------------
# 1. Displays that cannot be reached: status 1 and "cannot connect to display".
while IFS='|' read -r what environment args; do
    # shellcheck disable=SC2086
    env -u DISPLAY -u WAYLAND_DISPLAY $environment "$BIN" $args </dev/null >/dev/null 2>saver.log
    status=$?
    [ "$status" -eq 1 ] || fail "$what: status $status, expected 1"
    grep -q "cannot connect to .*display '" saver.log || fail "$what: no 'cannot connect to display' message"
    grep -qi "reinstalling" saver.log && fail "$what: the toolkit's message came through"
done <<'EOF'
X display with no server|DISPLAY=:399|/s
X display that is no name|DISPLAY=garbage|
X display, chosen platform|DISPLAY=:399 QT_QPA_PLATFORM=xcb|--window
Wayland display with no compositor|WAYLAND_DISPLAY=vortelle-none|/s
Wayland session with no compositor|XDG_SESSION_TYPE=wayland|--window
EOF
# A platform the toolkit cannot start: its failure is a message too, not an abort.
QT_QPA_PLATFORM=vortelle-none "$BIN" /s </dev/null >/dev/null 2>saver.log
status=$?
[ "$status" -eq 1 ] || fail "unknown platform: status $status, expected 1"
grep -q "the display toolkit could not start on platform 'vortelle-none'" saver.log || fail "unknown platform: no message"
echo "ok: unreachable displays end with status 1 and a message"

# ---------------------------------------------------------------------------
for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed; the signal checks need it"
        exit 77
    fi
done

# A private X server; -noreset keeps it from resetting between clients.
start_xvfb() {
    local file="$WORK/display.$RANDOM"
    Xvfb -displayfd 3 -noreset -screen 0 800x600x24 -nolisten tcp 3>"$file" 2>>"$WORK/xvfb.log" &
    XVFB_PIDS+=($!)
    XVFB=$!
    for _ in $(seq 100); do
        [ -s "$file" ] && break
        sleep 0.1
    done
    [ -s "$file" ] || fail "Xvfb did not start"
    DISPLAY=":$(head -n1 "$file")"
    export DISPLAY
}

running() {
    local state
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ]
}

# Starts the saver (extra arguments before "--" go to env) and waits for its window.
start_saver() {
    rm -f "$VORTELLE_INI"
    env "$@" "$BIN" /s --seed 4 </dev/null >saver.log 2>&1 &
    SAVER=$!
    for _ in $(seq 100); do
        xdotool search --onlyvisible --pid "$SAVER" >/dev/null 2>&1 && return
        running "$SAVER" || fail "the saver ended at its start"
        sleep 0.05
    done
    fail "no saver window after 5 s"
}

# Waits up to 2 s for the saver to end; sets STATUS.
wait_saver() {
    for _ in $(seq 100); do
        running "$SAVER" || break
        sleep 0.02
    done
    running "$SAVER" && fail "$1: the saver is still running"
    { wait "$SAVER"; STATUS=$?; } 2>/dev/null
    SAVER=
}

start_xvfb

# 2. SIGHUP ends the run as SIGTERM does: status 0 and LastSpeed written.
start_saver
sleep 0.5
kill -HUP "$SAVER"
wait_saver "SIGHUP"
[ "$STATUS" -eq 0 ] || fail "SIGHUP: status $STATUS, expected 0"
grep -q '^LastSpeed=[0-9]' "$VORTELLE_INI" || fail "SIGHUP: no LastSpeed in the settings file"
echo "ok: SIGHUP ends the saver cleanly and LastSpeed is written"

# Under nohup the saver keeps running.
start_saver --ignore-signal=HUP
kill -HUP "$SAVER"
sleep 0.5
running "$SAVER" || fail "an ignored SIGHUP ended the saver"
kill -TERM "$SAVER"
wait_saver "SIGTERM after an ignored SIGHUP"
echo "ok: a SIGHUP the caller ignores is ignored"

# 3. SIGQUIT keeps its default: the process dies by it (with a core dump
# where the limits allow one) and writes nothing.
start_saver --default-signal=QUIT
kill -QUIT "$SAVER"
wait_saver "SIGQUIT"
[ "$STATUS" -eq $((128 + 3)) ] || fail "SIGQUIT: status $STATUS, expected death by SIGQUIT"
grep -qs '^LastSpeed=' "$VORTELLE_INI" && fail "SIGQUIT: LastSpeed was written"
echo "ok: SIGQUIT ends the saver by the signal"

# 4. The X server goes away: status 1, no core, and a message saying so.
start_xvfb
start_saver
kill -KILL "$XVFB"
{ wait "$XVFB"; } 2>/dev/null  # without the shell's "Killed" notice
wait_saver "X server gone"
[ "$STATUS" -eq 1 ] || fail "X server gone: status $STATUS, expected 1"
grep -q "lost the connection to display '$DISPLAY'" saver.log || fail "X server gone: no clear message"
echo "ok: a lost X server ends the saver with status 1 and a message"

echo "PASS"
exit 0
