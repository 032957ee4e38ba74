#!/bin/bash
# The OpenGL present path's read-back tests in a display server of their own,
# Mesa's software renderer standing in for a GPU: a virtual X server (GLX),
# or a headless sway run as an unprivileged user (EGL on Wayland).
#
# Then the saver itself, full screen with --present gl: it says so, its
# screenshot shows the pattern, and a SIGTERM ends it with the bytes it
# handed over; on X11 also with a context too old for the shaders, where it
# falls back to raster.
#
# usage: gl_present_test.sh PATH/TO/gl_present_tests PATH/TO/vortelle [x11|sway]
# Exit 0 pass, 1 fail, 77 skipped (the display server is not installed).
set -u

TESTS=${1:?usage: $0 PATH/TO/gl_present_tests PATH/TO/vortelle [x11|sway]}
BIN=${2:?usage: $0 PATH/TO/gl_present_tests PATH/TO/vortelle [x11|sway]}
SERVER=${3:-x11}
. "$(dirname "$0")/../lib/xvfb.sh"
command -v convert >/dev/null 2>&1 || { echo "FAIL: convert (ImageMagick) is needed for the screenshots"; exit 1; }

# check_saver LOG SHOT STATUS: what the forced OpenGL run said and showed.
check_saver() {
    grep -q "^vortelle: OpenGL present (--present gl), renderer " "$1" || fail "not presenting through OpenGL: $(cat "$1")"
    grep -q "^vortelle: handed [0-9]* bytes to the display" "$1" || fail "no bytes said at the end: $(cat "$1")"
    ! grep -q "raster present from now on" "$1" || fail "fell back to raster: $(cat "$1")"
    [ "$3" -eq 0 ] || fail "exit status $3"
    local colours
    colours=$(convert "$2" -format '%k' info:)
    [ "$colours" -gt 20 ] || fail "the screenshot shows $colours colours: no pattern"
    echo "ok: /s --present gl on $SERVER: $colours colours; $(grep -o 'handed.*' "$1")"
}

if [ "$SERVER" = sway ]; then
    for tool in sway swaymsg setpriv; do
        command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    . "$(dirname "$0")/../lib/session.sh"
    session_dir gl_present_sway "$TESTS" "$BIN"
    start_sway 800x600
    as_user "$WORK/bin/$(basename "$TESTS")" || fail "the OpenGL read-back differs from the CPU's conversion (sway)"
    if command -v grim >/dev/null 2>&1; then
        session_start "$WORK/rt/saver.log" "$WORK/bin/vortelle" /s --present gl --verbose --seed 7
        SAVER=$STARTED
        sleep 2
        as_user grim "$WORK/rt/shot.png" || fail "grim"
        kill -TERM "$SAVER"
        wait "$SAVER"
        check_saver "$WORK/rt/saver.log" "$WORK/rt/shot.png" $?
    fi
    exit 0
fi

for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
scratch_dir gl_present
saver_display 640x480
export QT_QPA_PLATFORM=xcb
"$TESTS" || fail "the OpenGL read-back differs from the CPU's conversion (X11)"
"$BIN" /s --present gl --verbose --seed 7 >"$WORK/saver.log" 2>&1 &
SAVER=$!
sleep 2
import -window root "$WORK/shot.png" || fail "screenshot failed"
kill -TERM "$SAVER"
wait "$SAVER"
status=$?
SAVER=
check_saver "$WORK/saver.log" "$WORK/shot.png" "$status"

# A context too old for texel fetches: the saver says so and goes on in raster.
MESA_GL_VERSION_OVERRIDE=2.1 MESA_GLSL_VERSION_OVERRIDE=120 \
    "$BIN" /s --present gl --verbose --seed 7 >"$WORK/old.log" 2>&1 &
SAVER=$!
sleep 2
import -window root "$WORK/old.png" || fail "screenshot failed"
kill -TERM "$SAVER"
wait "$SAVER"
status=$?
SAVER=
[ "$status" -eq 0 ] || fail "exit status $status after falling back"
grep -q "^vortelle: raster present from now on: OpenGL 2.1 has no texel fetches" "$WORK/old.log" ||
    fail "no fallback said: $(cat "$WORK/old.log")"
colours=$(convert "$WORK/old.png" -format '%k' info:)
[ "$colours" -gt 20 ] || fail "after the fallback the screenshot shows $colours colours: no pattern"
echo "ok: an OpenGL 2.1 context falls back to raster: $colours colours"
