#!/usr/bin/env bash
# The full-screen saver under a headless sway (pixman, 1920×1080) as a user
# sees it: the saver's and the compositor's CPU as shares of a core, and the
# bytes a second the saver handed to the display (its --verbose figure).
# Each binary given runs in turn, RUNS times, interleaved, in a sway of its
# own, SECONDS measured after 3 s.
#
#   scripts/measure-sway.sh [--seconds 8] [--runs 3] [VORTELLE...] [-- SAVER-ARGS]
#
# Default binary build/app/vortelle; default saver arguments --seed 1
# --present raster. Needs sway and setpriv (scripts/setup.sh); as root the
# session runs as nobody (tests/lib/session.sh).
set -u
cd "$(dirname "$0")/.."
SECONDS_MEASURED=8
RUNS=3
BINARIES=()
while [ $# -gt 0 ]; do
    case $1 in
        --seconds) SECONDS_MEASURED=$2; shift 2 ;;
        --runs) RUNS=$2; shift 2 ;;
        --) shift; break ;;
        *) BINARIES+=("$1"); shift ;;
    esac
done
[ ${#BINARIES[@]} -eq 0 ] && BINARIES=(build/app/vortelle)
SAVER_ARGS=("$@")
[ ${#SAVER_ARGS[@]} -eq 0 ] && SAVER_ARGS=(--seed 1 --present raster)
. tests/lib/xvfb.sh
. tests/lib/session.sh
for tool in sway swaymsg setpriv; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed (scripts/setup.sh)"; exit 1; }
done

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
share() { awk -v a="$1" -v b="$2" -v s="$SECONDS_MEASURED" -v hz="$(getconf CLK_TCK)" \
              'BEGIN { printf "%.1f%%", (b - a) * 100 / hz / s }'; }

# One run of one binary in a session of its own (a subshell: its exit trap
# ends the session).
measure() (
    session_dir measure-sway "$1"
    start_sway 1920x1080
    session_start "$WORK/saver.log" "$WORK/bin/$(basename "$1")" /s --verbose "${SAVER_ARGS[@]}"
    local saver=$STARTED
    sleep 3
    running "$saver" || fail "the saver ended: $(cat "$WORK/saver.log")"
    local s0 w0 s1 w1
    s0=$(ticks "$saver"); w0=$(ticks "$SWAY_PID")
    sleep "$SECONDS_MEASURED"
    s1=$(ticks "$saver"); w1=$(ticks "$SWAY_PID")
    kill -TERM "$saver"
    wait_until 5000 "the saver to end" eval '! running "$saver"'
    printf '%-28s saver %6s  sway %6s  %s\n' "$1" "$(share "$s0" "$s1")" "$(share "$w0" "$w1")" \
        "$(grep -o '([0-9.]* MB/s)' "$WORK/saver.log")"
    grep '^vortelle: .*present' "$WORK/saver.log" | sed 's/^/    /' | tail -n +2
)

for (( run = 1; run <= RUNS; ++run )); do
    for binary in "${BINARIES[@]}"; do measure "$binary"; done
done
