#!/usr/bin/env bash
# What the idle watcher costs and how quickly it acts, under a headless sway
# (started here as nobody when run as root, as the tests do):
#   - the watcher's CPU time and wake-ups (context switches) while it waits
#     over a stretch (default 60 s) with nobody at the keyboard;
#   - from the idle moment (the last key plus the delay) to the saver's
#     full-screen window on the output, and to the first screenshot that
#     shows the pattern (grim, polled: its own time is in the figure);
#   - from a key to the saver's exit (measured from wtype's return, which
#     sends the key just before it exits).
#
# usage: scripts/measure-idle.sh [--wait SECONDS] [--runs N] [--bin PATH]
set -uo pipefail
cd "$(dirname "$0")/.."
WAIT=60
RUNS=3
BIN=build/app/vortelle
while [ $# -gt 0 ]; do
    case "$1" in
        --wait) WAIT=$2; shift 2 ;;
        --runs) RUNS=$2; shift 2 ;;
        --bin) BIN=$2; shift 2 ;;
        *) echo "usage: $0 [--wait SECONDS] [--runs N] [--bin PATH]" >&2; exit 2 ;;
    esac
done
. tests/lib/xvfb.sh
. tests/lib/session.sh
session_dir vortelle-measure-idle "$BIN"
V=$WORK/bin/vortelle
start_sway 1280x720

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
switches() { awk '/ctxt_switches/ {n += $2} END {print n}' "/proc/$1/status"; }

echo "== the watcher waiting ${WAIT} s (delay 600 s, no input)"
session_start "$WORK/idle.log" "$V" --idle 600
W=$STARTED
sleep 2
t0=$(cpu_ticks "$W"); s0=$(switches "$W")
sleep "$WAIT"
t1=$(cpu_ticks "$W"); s1=$(switches "$W")
hz=$(getconf CLK_TCK)
echo "CPU: $(( (t1 - t0) * 1000 / hz )) ms over ${WAIT} s (clock ticks of 1/${hz} s); ps: $(ps -o %cpu= -p "$W")%"
echo "context switches (wake-ups) while waiting: $(( s1 - s0 ))"
kill -TERM "$W"; wait "$W" 2>/dev/null

echo "== idle to the first frame, key to exit (delay 3 s, ${RUNS} runs)"
pattern_shown() {
    as_user grim "$WORK/rt/shot.png" 2>/dev/null &&
        [ "$(convert "$WORK/rt/shot.png" -format '%k' info:)" -gt 20 ]
}
session_start "$WORK/idle.log" "$V" --idle 3
W=$STARTED
sleep 1
for run in $(seq "$RUNS"); do
    key a
    idle_at=$(( $(now_ms) + 3000 ))
    n=$(grep -c 'started the saver' "$WORK/idle.log")
    until [ "$(grep -c 'started the saver' "$WORK/idle.log")" -gt "$n" ]; do sleep 0.01; done
    SAVER=$(grep 'started the saver' "$WORK/idle.log" | tail -n1 | sed -E 's/.*process ([0-9]+).*/\1/')
    started=$(( $(now_ms) - idle_at ))
    until views "$SAVER" | grep -q '^HEADLESS-1 1 '; do sleep 0.01; done
    window=$(( $(now_ms) - idle_at ))
    until pattern_shown; do :; done
    pattern=$(( $(now_ms) - idle_at ))
    sleep 1
    key a  # wtype pauses 300 ms (the seat gets its keyboard), sends the key and returns
    pressed=$(now_ms)
    while running "$SAVER"; do sleep 0.005; done
    gone=$(( $(now_ms) - pressed ))
    echo "run $run: saver started +${started} ms after the idle moment, full-screen window +${window} ms," \
         "pattern on screen +${pattern} ms; key to exit ${gone} ms"
done
kill -TERM "$W"; wait "$W" 2>/dev/null
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
