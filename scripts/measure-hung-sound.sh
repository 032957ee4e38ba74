#!/usr/bin/env bash
# How long a hung sound server or CD holds the saver up, as a user sees it:
# the full-screen saver in a virtual X server with Audio=1 and a sound server
# that accepts connections and never answers (build/tests/sound/silent_server).
# For each run: the time from the start to the first frame on the screen (a
# screenshot that is not all black), and from SIGTERM to the end. With --cd
# the sound comes from a file and VORTELLE_CD_DEVICE names a FIFO; the digit
# 2 is typed once the run draws, and SIGTERM follows a second later.
#
# usage: scripts/measure-hung-sound.sh [--runs N] [--cd] [--bin PATH] [--silent PATH]
# The machine's load is printed too: other work on the cores slows every figure.
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=5
CD=0
BIN=build/app/vortelle
SILENT=build/tests/sound/silent_server
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) RUNS=$2; shift 2 ;;
        --cd) CD=1; shift ;;
        --bin) BIN=$2; shift 2 ;;
        --silent) SILENT=$2; shift 2 ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done
for tool in Xvfb xdotool import sox; do
    command -v "$tool" >/dev/null || { echo "needs $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done
BIN=$(realpath "$BIN")
. tests/lib/xvfb.sh
scratch_dir vortelle-measure-hung
SILENT_PID=
trap '[ -n "$SILENT_PID" ] && kill "$SILENT_PID" 2>/dev/null; end_scratch' EXIT
saver_display 640x480
"$SILENT" "$WORK/silent" &
SILENT_PID=$!
for _ in $(seq 50); do [ -S "$WORK/silent" ] && break; sleep 0.1; done
export PULSE_SERVER="unix:$WORK/silent" PULSE_COOKIE="$WORK/cookie"
printf '[ScreenSaver.Vortel]\nAudio=1\n' >"$VORTELLE_INI"
extra=()
if [ "$CD" = 1 ]; then
    sox -n -r 22050 -b 16 -c 2 "$WORK/tone.wav" synth 30 sine 440 vol 0.3
    mkfifo "$WORK/cd.fifo"
    export VORTELLE_CD_DEVICE="$WORK/cd.fifo"
    extra=(--audio-file "$WORK/tone.wav")
fi

# Whether anything but black is on the screen.
lit() { [ -n "$(import -window root -depth 8 gray:- 2>/dev/null | tr -d '\000' | head -c 1)" ]; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq "$RUNS"); do
    start=$(now_ms)
    start_saver /s --seed "$run" "${extra[@]}"
    until lit; do
        [ $(( $(now_ms) - start )) -gt 60000 ] && { echo "run $run: nothing on the screen after 60 s"; break; }
        sleep 0.02
    done
    first=$(( $(now_ms) - start ))
    if [ "$CD" = 1 ]; then
        xdotool key 2
        sleep 1
    fi
    term=$(now_ms)
    kill -TERM "$SAVER"
    while running "$SAVER"; do sleep 0.01; done
    wait "$SAVER" || true
    SAVER=
    echo "run $run: first frame ${first} ms after the start, end $(( $(now_ms) - term )) ms after SIGTERM"
    sleep 1  # the screen goes black again before the next run
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
