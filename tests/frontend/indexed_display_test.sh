#!/bin/bash
# An X server with an indexed (8-bit palette) screen, which the toolkit cannot
# draw in: every run that needs the toolkit (the saver, a window, the settings
# dialog) refuses at once with one line and status 1; a hack run refuses its
# window likewise. Nothing floods stderr.
#
# usage: indexed_display_test.sh PATH/TO/vortelle
# Exit 0 pass, 1 fail, 77 skipped (tools not installed).
set -u
BIN=${1:?usage: $0 PATH/TO/vortelle}
command -v Xvfb >/dev/null 2>&1 || { echo "SKIP: Xvfb is not installed"; exit 77; }
. "$(dirname "$0")/../lib/xvfb.sh"

scratch_dir vortelle-indexed
Xvfb -displayfd 3 -screen 0 640x480x8 -nolisten tcp -noreset 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || fail "Xvfb did not report a display"
export DISPLAY=":$(head -n1 "$WORK/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
printf '[ScreenSaver.Vortel]\n' >"$VORTELLE_INI"

for args in "/s" "--window 320x240" "/c" "--root"; do
    # shellcheck disable=SC2086
    start_saver $args
    start=$(now_ms)
    while running "$SAVER"; do
        [ $(( $(now_ms) - start )) -gt 5000 ] && fail "'$args' still running after 5 s on an 8-bit screen"
        sleep 0.05
    done
    wait "$SAVER"
    status=$?
    SAVER=
    lines=$(wc -l <"$WORK/saver.log")
    echo "'$args': status $status, $lines line(s): $(head -c 200 "$WORK/saver.log")"
    [ "$status" -eq 1 ] || fail "'$args' ended with status $status"
    [ "$lines" -eq 1 ] || fail "'$args' wrote $lines lines"
    grep -q 'depth 8' "$WORK/saver.log" || fail "'$args' does not name the depth"
done
echo "PASS"
