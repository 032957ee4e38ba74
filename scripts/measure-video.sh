#!/usr/bin/env bash
# How fast a song becomes a video: renders a generated song (a beat and a
# melody) with the default settings and encoders (H.264 in MP4 with AAC) at
# 1280×720 and 1920×1080, 50 frames a second, and prints the speed as a
# multiple of real time (song seconds per wall-clock second). The processor
# time is printed too, with the speed it would allow on two idle cores: other
# work on the cores makes the wall-clock figure noisier, never the other.
#
# usage: scripts/measure-video.sh [--seconds N] [--runs N] [--bin PATH]
# Defaults: a 20 s song, 2 runs per size, build/app/vortelle.
set -euo pipefail
cd "$(dirname "$0")/.."

SONG_SECONDS=20
RUNS=2
BIN=build/app/vortelle
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) SONG_SECONDS=$2; shift 2 ;;
        --runs) RUNS=$2; shift 2 ;;
        --bin) BIN=$2; shift 2 ;;
        *) echo "usage: $0 [--seconds N] [--runs N] [--bin PATH]" >&2; exit 2 ;;
    esac
done
BIN=$(realpath "$BIN")

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vortelle-measure-video.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
export VORTELLE_INI="$WORK/control.ini"
quarters=$((SONG_SECONDS * 4))
sox -n -r 44100 -b 16 -c 2 beat.wav synth 0.25 square 55 fade 0 0.25 0.2 repeat $((quarters - 1))
sox -n -r 44100 -b 16 -c 2 melody.wav synth 1 sine 440 : synth 1 sine 660 : synth 1 sine 550 : synth 1 sine 880 \
    repeat $((SONG_SECONDS / 4 - 1))
sox -m beat.wav melody.wav -b 16 song.wav

echo "song: ${SONG_SECONDS} s; $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for size in 1280x720 1920x1080; do
    for run in $(seq 1 "$RUNS"); do
        TIMEFORMAT='%R %U %S'
        times=$( { time "$BIN" --render "video.mp4" --audio-file song.wav --size "$size" --seed 1 --quiet \
            >/dev/null 2>&1; } 2>&1 )
        read -r wall user sys <<<"$times"
        awk -v size="$size" -v run="$run" -v song="$SONG_SECONDS" -v wall="$wall" -v user="$user" -v sys="$sys" \
            -v bytes="$(stat -c %s video.mp4)" 'BEGIN {
                cpu = user + sys
                printf "%-9s run %d: %6.2f s wall  %6.2fx real time   %6.2f s processor (%.2fx on 2 idle cores)  %.1f MB\n",
                       size, run, wall, song / wall, cpu, song / (cpu / 2), bytes / 1e6 }'
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
