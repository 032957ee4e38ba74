#!/bin/bash
# The OpenGL present path's read-back tests, in a virtual X server of their
# own: Mesa's software renderer stands in for a GPU.
#
# usage: gl_present_test.sh PATH/TO/gl_present_tests
# Exit 0 pass, 1 fail, 77 skipped (Xvfb not installed).
set -u

TESTS=${1:?usage: $0 PATH/TO/gl_present_tests}
for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
. "$(dirname "$0")/../lib/xvfb.sh"

scratch_dir gl_present
saver_display 640x480
export QT_QPA_PLATFORM=xcb
"$TESTS" || fail "the OpenGL read-back differs from the CPU's conversion"
