#!/usr/bin/env bash
# What saving costs as a user sees it: the full-screen saver in a virtual X
# server at 1920×1080 with default settings, the CPU time of the saver process
# and of the X server over a measured stretch, next to the core benchmark's
# figure for one virtual second of the same run (which leaves out presenting
# to the window system, so a copy outside the core shows up here).
#
# usage: scripts/measure-e2e.sh [--seconds N] [--runs N] [--bin PATH] [--bench PATH]
#                               [--ini FILE] [--no-bench] [-- SAVER ARGUMENTS...]
# Defaults: 12 s measured after 2 s of warm-up, 3 runs, build/app/vortelle,
# build/bench/vortelle-bench; saver arguments default to "--seed 1" (add
# "--display truecolor" to measure the true-colour display). --ini measures the
# design a settings file holds (a copy is used; the file is never changed).
#
# CPU figures are percentages of one core. The machine's load while measuring
# is printed too: other work on the cores makes every figure noisier.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_MEASURED=12
RUNS=3
WARMUP=2
BIN=build/app/vortelle
BENCH=build/bench/vortelle-bench
WITH_BENCH=1
INI=
SAVER_ARGS=(--seed 1)
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) SECONDS_MEASURED=$2; shift 2 ;;
        --runs) RUNS=$2; shift 2 ;;
        --bin) BIN=$2; shift 2 ;;
        --bench) BENCH=$2; shift 2 ;;
        --ini) INI=$2; shift 2 ;;
        --no-bench) WITH_BENCH=0; shift ;;
        --) shift; SAVER_ARGS=("$@"); break ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/setup.sh installs it)" >&2; exit 2; }
done
[ -x "$BIN" ] || { echo "no saver at $BIN: build first (scripts/setup.sh)" >&2; exit 2; }

# shellcheck source=../tests/lib/xvfb.sh
. tests/lib/xvfb.sh
scratch_dir vortelle-e2e  # default settings, never the user's
fail() { echo "$*" >&2; exit 1; }
if [ -n "$INI" ]; then
    cp -- "$INI" "$VORTELLE_INI" || { echo "cannot read $INI" >&2; exit 2; }
fi

TICKS=$(getconf CLK_TCK)
# utime + stime of a process, all its threads, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# busy and total jiffies of the whole machine
machine_jiffies() { awk '/^cpu /{busy=$2+$3+$4+$7+$8+$9; print busy, busy+$5+$6; exit}' /proc/stat; }
now_ns() { date +%s%N; }

saver_display 1920x1080

echo "end to end: $BIN /s ${SAVER_ARGS[*]} on Xvfb 1920x1080x24, ${SECONDS_MEASURED} s after ${WARMUP} s, ${RUNS} runs"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
saver_sum=0; x_sum=0
for run in $(seq "$RUNS"); do
    "$BIN" /s "${SAVER_ARGS[@]}" >"$WORK/saver.log" 2>&1 &
    SAVER=$!
    sleep "$WARMUP"
    kill -0 "$SAVER" 2>/dev/null || { cat "$WORK/saver.log"; echo "the saver ended early" >&2; exit 1; }
    s0=$(cpu_ticks "$SAVER"); x0=$(cpu_ticks "$XVFB_PID"); read -r b0 t0 < <(machine_jiffies); n0=$(now_ns)
    sleep "$SECONDS_MEASURED"
    s1=$(cpu_ticks "$SAVER"); x1=$(cpu_ticks "$XVFB_PID"); read -r b1 t1 < <(machine_jiffies); n1=$(now_ns)
    kill -TERM "$SAVER"; wait "$SAVER" || true; SAVER=
    result=$(awk -v s=$((s1 - s0)) -v x=$((x1 - x0)) -v b=$((b1 - b0)) -v t=$((t1 - t0)) \
                 -v ns=$((n1 - n0)) -v hz="$TICKS" -v cores="$(nproc)" 'BEGIN {
        secs = ns / 1e9
        saver = 100 * s / hz / secs; xs = 100 * x / hz / secs
        others = 100 * cores * b / t - saver - xs
        printf "%.2f %.2f %.2f %.1f", saver, xs, saver + xs, others < 0 ? 0 : others
    }')
    read -r saver xs total others <<<"$result"
    printf 'run %d: saver %5.2f%%  X server %5.2f%%  together %5.2f%% of a core  (everything else on the machine: %.0f%%)\n' \
        "$run" "$saver" "$xs" "$total" "$others"
    saver_sum=$(awk -v a="$saver_sum" -v b="$saver" 'BEGIN{print a+b}')
    x_sum=$(awk -v a="$x_sum" -v b="$xs" 'BEGIN{print a+b}')
done
awk -v s="$saver_sum" -v x="$x_sum" -v n="$RUNS" 'BEGIN {
    printf "mean: saver %.2f%%  X server %.2f%%  together %.2f%% of a core\n", s/n, x/n, (s+x)/n }'

if [ "$WITH_BENCH" = 1 ] && [ -x "$BENCH" ]; then
    # Real milliseconds per virtual second = per mille of a core.
    "$BENCH" --benchmark_filter='BM_SaverSecondDefaults1080p/' --benchmark_repetitions=3 \
        --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
        awk -F, '/_median"?,/ { gsub(/"/, "", $1); printf "core benchmark %s: real %.1f ms, CPU %.1f ms per virtual second (%.2f%% of a core by CPU)\n", $1, $3, $4, $4 / 10 }'
fi
