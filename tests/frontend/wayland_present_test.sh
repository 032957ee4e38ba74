#!/bin/bash
# The Wayland raster present's screenshots against the display's own frame,
# in a headless sway of its own run as an unprivileged user.
#
# usage: wayland_present_test.sh PATH/TO/wayland_present_tests
# Exit 0 pass, 1 fail, 77 skipped (sway or grim not installed).
set -u
TESTS=${1:?usage: $0 PATH/TO/wayland_present_tests}
. "$(dirname "$0")/../lib/xvfb.sh"
for tool in sway swaymsg grim setpriv; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
. "$(dirname "$0")/../lib/session.sh"
session_dir wayland_present "$TESTS"
start_sway 640x480
as_user "$WORK/bin/$(basename "$TESTS")" || fail "what the compositor shows differs from the display's frame"
echo "PASS"
