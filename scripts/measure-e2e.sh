#!/usr/bin/env bash
# What saving costs as a user sees it: the full-screen saver in a virtual X
# server at 1920×1080 with default settings, the CPU time of the saver process
# and of the X server over a measured stretch, next to the core benchmark's
# figure for one virtual second of the same run (which leaves out presenting
# to the window system, so a copy outside the core shows up here).
#
# usage: scripts/measure-e2e.sh [--seconds N] [--runs N] [--paths "raster gl"] [--hosts "s root"]
#                               [--compare "COMMAND"] [--bin PATH] [--bench PATH] [--ini FILE]
#                               [--no-bench] [-- SAVER ARGUMENTS...]
# Defaults: 12 s measured after 2 s of warm-up, 3 runs, build/app/vortelle,
# build/bench/vortelle-bench; saver arguments default to "--seed 1" (add
# "--display truecolor" to measure the true-colour display). --ini measures the
# design a settings file holds (a copy is used; the file is never changed).
# --paths lists the present paths to measure (--present PATH, default "raster
# gl"); the runs are interleaved, one of each path in turn. Per path it reports
# the saver's CPU split into its main thread and its other threads (drawing
# bands; with OpenGL on Mesa's software renderer, its rasteriser's threads),
# the X server's CPU, and the bytes a second the saver handed to the display
# (to the window's image, or to OpenGL), as the saver's --verbose says.
# --hosts chooses the hosts: "s" (the full-screen saver, once per path) and
# "root" (the hack host drawing on the X server's root window, as a daemon
# would have it draw; it has one path of its own). --compare adds a command of
# any other program, e.g. "/usr/libexec/xscreensaver/popsquares -root", run
# the same way in the same turns; an older build's "vortelle --root" works too.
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
PATHS="raster gl"
HOSTS="s"
COMPARE=
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) SECONDS_MEASURED=$2; shift 2 ;;
        --runs) RUNS=$2; shift 2 ;;
        --paths) PATHS=$2; shift 2 ;;
        --hosts) HOSTS=$2; shift 2 ;;
        --compare) COMPARE=$2; shift 2 ;;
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

# What each turn runs: s:PATH, root, compare.
ITEMS=()
for host in $HOSTS; do
    case "$host" in
        s) for path in $PATHS; do ITEMS+=("s:$path"); done ;;
        root) ITEMS+=(root) ;;
        *) echo "unknown host '$host': expected s or root" >&2; exit 2 ;;
    esac
done
[ -n "$COMPARE" ] && ITEMS+=(compare)
[ "${#ITEMS[@]}" -gt 0 ] || { echo "nothing to measure" >&2; exit 2; }
# launch ITEM: starts it in the background (the program itself, so SAVER is
# its process), its output in WORK/saver.log.
launch() {
    local -a command
    case "$1" in
        s:*) command=("$BIN" /s --present "${1#s:}" --verbose "${SAVER_ARGS[@]}") ;;
        root) command=("$BIN" --root --verbose "${SAVER_ARGS[@]}") ;;
        compare) read -ra command <<<"$COMPARE" ;;
    esac
    "${command[@]}" >"$WORK/saver.log" 2>&1 &
    SAVER=$!
}

TICKS=$(getconf CLK_TCK)
# utime + stime of a process, all its threads, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# busy and total jiffies of the whole machine
machine_jiffies() { awk '/^cpu /{busy=$2+$3+$4+$7+$8+$9; print busy, busy+$5+$6; exit}' /proc/stat; }
now_ns() { date +%s%N; }

saver_display 1920x1080

echo "end to end: $BIN ${SAVER_ARGS[*]} on Xvfb 1920x1080x24, ${SECONDS_MEASURED} s after ${WARMUP} s, ${RUNS} runs of: ${ITEMS[*]}"
[ -n "$COMPARE" ] && echo "compare: $COMPARE"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$WORK/results"
for run in $(seq "$RUNS"); do
    for path in "${ITEMS[@]}"; do
        launch "$path"
        sleep "$WARMUP"
        kill -0 "$SAVER" 2>/dev/null || { cat "$WORK/saver.log"; echo "the saver ended early" >&2; exit 1; }
        s0=$(cpu_ticks "$SAVER"); m0=$(cpu_ticks "$SAVER/task/$SAVER"); x0=$(cpu_ticks "$XVFB_PID")
        read -r b0 t0 < <(machine_jiffies); n0=$(now_ns)
        sleep "$SECONDS_MEASURED"
        # The main thread before the whole process: its share never exceeds the whole.
        m1=$(cpu_ticks "$SAVER/task/$SAVER"); s1=$(cpu_ticks "$SAVER"); x1=$(cpu_ticks "$XVFB_PID")
        read -r b1 t1 < <(machine_jiffies); n1=$(now_ns)
        kill -TERM "$SAVER"; wait "$SAVER" || true; SAVER=
        # "vortelle: handed N bytes to the display in T s (R MB/s)"
        mbs=$(sed -n 's/.*handed [0-9]* bytes to the display in .* s (\([0-9.]*\) MB\/s).*/\1/p' "$WORK/saver.log")
        chosen=$(sed -n 's/^vortelle: \(.*present.*\)$/\1/p' "$WORK/saver.log" | head -n1)
        [ "$run" = 1 ] && [ -n "$chosen" ] && echo "$path: $chosen"
        result=$(awk -v s=$((s1 - s0)) -v m=$((m1 - m0)) -v x=$((x1 - x0)) -v b=$((b1 - b0)) -v t=$((t1 - t0)) \
                     -v ns=$((n1 - n0)) -v hz="$TICKS" -v cores="$(nproc)" 'BEGIN {
            secs = ns / 1e9
            saver = 100 * s / hz / secs; main = 100 * m / hz / secs; xs = 100 * x / hz / secs
            others = 100 * cores * b / t - saver - xs
            printf "%.2f %.2f %.2f %.2f %.2f %.1f", saver, main, saver - main, xs, saver + xs, others < 0 ? 0 : others
        }')
        read -r saver main threads xs total others <<<"$result"
        printf 'run %d %-9s saver %5.2f%% (main %5.2f%%, other threads %5.2f%%)  X server %5.2f%%  together %5.2f%% of a core  %6.1f MB/s to the display  (everything else: %.0f%%)\n' \
            "$run" "$path" "$saver" "$main" "$threads" "$xs" "$total" "${mbs:-0}" "$others"
        echo "$path $saver $main $threads $xs $total ${mbs:-0}" >>"$WORK/results"
    done
done
for path in "${ITEMS[@]}"; do
    awk -v p="$path" '$1 == p { n++; s += $2; m += $3; o += $4; x += $5; t += $6; b += $7 } END {
        printf "mean %-9s saver %.2f%% (main %.2f%%, other threads %.2f%%)  X server %.2f%%  together %.2f%% of a core  %.1f MB/s to the display\n",
               p, s/n, m/n, o/n, x/n, t/n, b/n }' "$WORK/results"
done

if [ "$WITH_BENCH" = 1 ] && [ -x "$BENCH" ]; then
    # Real milliseconds per virtual second = per mille of a core.
    "$BENCH" --benchmark_filter='BM_SaverSecondDefaults1080p/' --benchmark_repetitions=3 \
        --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
        awk -F, '/_median"?,/ { gsub(/"/, "", $1); printf "core benchmark %s: real %.1f ms, CPU %.1f ms per virtual second (%.2f%% of a core by CPU)\n", $1, $3, $4, $4 / 10 }'
fi
