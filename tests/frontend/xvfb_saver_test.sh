#!/bin/bash
# The saver in a virtual X server: it covers the screen with the pattern,
# survives a small mouse move, ends on a key or a larger move, leaves the
# windowed run alone on input, and ends cleanly on SIGTERM and SIGINT.
#
# usage: xvfb_saver_test.sh PATH/TO/vortelle
# Exit 0 pass, 1 fail, 77 skipped (tools not installed).
set -u

BIN=${1:?usage: $0 PATH/TO/vortelle}
for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
for tool in import convert; do
    command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool (ImageMagick) is needed for the screenshots"; exit 1; }
done

# shellcheck source=../lib/xvfb.sh
. "$(dirname "$0")/../lib/xvfb.sh"
scratch_dir vortelle-xvfb

saver_display 1024x768

# "WxH+X+Y" of each visible window matching the xdotool search arguments.
window_geometries() {
    local id
    for id in $(xdotool search --onlyvisible "$@" 2>/dev/null); do
        (
            eval "$(xdotool getwindowgeometry --shell "$id")"
            echo "${WIDTH}x${HEIGHT}+${X}+${Y}"
        )
    done
}

colours() { convert "$1" -format '%k' info:; }
# Share of pixels that are not black, as a percentage.
lit_percent() { convert "$1" -fill white +opaque black -colorspace gray -format '%[fx:int(mean*1000)/10]' info:; }
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }

# ---------------------------------------------------------------------------
# 1. Full screen, the pattern drawn, a 2-pixel move tolerated, a key ends it.
start_saver /s --seed 42
sleep 2
running "$SAVER" || fail "saver ended by itself"
geometries=$(window_geometries --pid "$SAVER")
grep -qx '1024x768+0+0' <<<"$geometries" || fail "no saver window covers the whole screen: $geometries"
import -window root "$WORK/shot1.png" || fail "screenshot failed"
n=$(colours "$WORK/shot1.png")
lit=$(lit_percent "$WORK/shot1.png")
echo "screenshot: $n colours, ${lit}% not black"
[ "$n" -gt 20 ] || fail "only $n colours on screen"
at_least "$lit" 2 || fail "only ${lit}% of the screen is lit"
at_least 90 "$lit" || fail "${lit}% of the screen is lit: not a pattern on black"
# Every quadrant: the window covers the screen, not a corner of it.
for crop in 512x384+0+0 512x384+512+0 512x384+0+384 512x384+512+384; do
    q=$(convert "$WORK/shot1.png" -crop "$crop" +repage -fill white +opaque black -format '%[fx:mean>0.005]' info:)
    [ "$q" = 1 ] || fail "quadrant $crop is black"
done

eval "$(xdotool getmouselocation --shell)"
xdotool mousemove $((X + 1)) "$Y"
sleep 0.4
xdotool mousemove $((X + 2)) "$Y"
sleep 0.6
running "$SAVER" || fail "a 2-pixel mouse move ended the saver"
import -window root "$WORK/shot2.png"
cmp -s "$WORK/shot1.png" "$WORK/shot2.png" && fail "the screen did not change: the saver stopped drawing"
echo "ok: still running and drawing after a 2-pixel move"

xdotool key a
expect_exit_within 1000 "key press"

# ---------------------------------------------------------------------------
# 2. A move beyond the slack ends it.
start_saver /s --seed 5
sleep 1.5
eval "$(xdotool getmouselocation --shell)"
xdotool mousemove $((X + 1)) "$Y"
sleep 0.3
running "$SAVER" || fail "a 1-pixel move ended the saver"
xdotool mousemove $((X + 1)) $((Y + 40))
expect_exit_within 1000 "40-pixel mouse move"

# ---------------------------------------------------------------------------
# 3. SIGTERM and SIGINT end a running saver cleanly.
start_saver /s --seed 7
sleep 1.5
running "$SAVER" || fail "saver ended by itself"
kill -TERM "$SAVER"
expect_exit_within 1000 "SIGTERM"

start_saver /s --seed 8 --display truecolor
sleep 1.5
running "$SAVER" || fail "saver ended by itself"
kill -INT "$SAVER"
expect_exit_within 1000 "SIGINT"

# ---------------------------------------------------------------------------
# 4. In a window, input does not end the run; a signal still does.
start_saver --window 640x480 --seed 9
sleep 1.5
geometries=$(window_geometries --name '^Vortelle$')
grep -q '^640x480+' <<<"$geometries" || fail "no 640x480 window titled Vortelle: $geometries"
xdotool mousemove 100 100
sleep 0.2
xdotool mousemove 400 300 key a click 1
sleep 0.6
running "$SAVER" || fail "input ended the windowed run"
echo "ok: windowed run ignores input"
kill -TERM "$SAVER"
expect_exit_within 1000 "SIGTERM in a window"

echo "PASS"
exit 0
