#!/bin/bash
# The OpenGL present path's read-back tests in a display server of their own,
# Mesa's software renderer standing in for a GPU: a virtual X server (GLX),
# or a headless sway run as an unprivileged user (EGL on Wayland).
#
# usage: gl_present_test.sh PATH/TO/gl_present_tests [x11|sway]
# Exit 0 pass, 1 fail, 77 skipped (the display server is not installed).
set -u

TESTS=${1:?usage: $0 PATH/TO/gl_present_tests [x11|sway]}
SERVER=${2:-x11}
. "$(dirname "$0")/../lib/xvfb.sh"

if [ "$SERVER" = sway ]; then
    for tool in sway swaymsg setpriv; do
        command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    . "$(dirname "$0")/../lib/session.sh"
    session_dir gl_present_sway "$TESTS"
    start_sway 800x600
    as_user "$WORK/bin/$(basename "$TESTS")" || fail "the OpenGL read-back differs from the CPU's conversion (sway)"
    exit 0
fi

for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
scratch_dir gl_present
saver_display 640x480
export QT_QPA_PLATFORM=xcb
"$TESTS" || fail "the OpenGL read-back differs from the CPU's conversion (X11)"
