#!/bin/bash
# The saver in a window someone else owns, under Xvfb: "/p ID" and
# --window-id draw into a 320x240 window the test made, follow it when it is
# resized, ignore input, grab nothing, and end cleanly on SIGTERM (LastSpeed
# written). A
# preview at most 600 pixels wide never writes "Last Design"; 601 does.
#
# usage: hack_window_test.sh PATH/TO/vortelle PATH/TO/x_window_fixture
# Exit 0 pass, 1 fail, 77 skipped (tools not installed).
set -u

BIN=${1:?usage: $0 PATH/TO/vortelle PATH/TO/x_window_fixture}
FIXTURE=${2:?usage: $0 PATH/TO/vortelle PATH/TO/x_window_fixture}
for tool in Xvfb xdotool import convert; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done

# shellcheck source=../lib/xvfb.sh
. "$(dirname "$0")/../lib/xvfb.sh"
scratch_dir vortelle-hack
FIXTURE_PID=
cleanup() {
    [ -n "$FIXTURE_PID" ] && kill "$FIXTURE_PID" 2>/dev/null
    end_scratch
}
trap cleanup EXIT
[ -n "${KEEP_SHOTS:-}" ] && trap 'cp "$WORK"/*.png "$KEEP_SHOTS"/ 2>/dev/null; cleanup' EXIT

start_xvfb 1024x768
unset WAYLAND_DISPLAY QT_QPA_PLATFORM XSCREENSAVER_WINDOW

# The window: a coprocess that resizes it on request.
coproc WINDOW { exec "$FIXTURE" 320 240; }
FIXTURE_PID=$WINDOW_PID
read -r -t 10 ID <&"${WINDOW[0]}" || fail "the test window was not created"
resize() {
    echo "$1 $2" >&"${WINDOW[1]}"
    read -r -t 5 _ <&"${WINDOW[0]}" || fail "the test window did not resize"
}

# Colours and the share of lit (not black, not the window's grey) pixels.
shot() { import -window "$ID" "$WORK/$1.png" || fail "screenshot of $ID failed"; }
colours() { convert "$WORK/$1.png" -format '%k' info:; }
lit_in() {
    convert "$WORK/$1.png" -crop "$2" +repage -fill black -opaque '#404040' -fill white +opaque black \
        -colorspace gray -format '%[fx:int(mean*1000)/10]' info:
}
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }
size_of() { identify -format '%wx%h' "$WORK/$1.png"; }
favourite0() { grep -i '^Favorite0=' "$VORTELLE_INI" 2>/dev/null; }

terminate() {
    local start
    kill -TERM "$SAVER"
    start=$(now_ms)
    while running "$SAVER"; do
        [ $(( $(now_ms) - start )) -gt 1000 ] && fail "$1: still running 1 s after SIGTERM"
        sleep 0.02
    done
    wait "$SAVER"
    local status=$?
    SAVER=
    [ "$status" -eq 0 ] || fail "$1: exit status $status after SIGTERM"
    grep -qi '^LastSpeed=[0-9]' "$VORTELLE_INI" || fail "$1: LastSpeed was not written"
    echo "ok: $1 ended on SIGTERM after $(( $(now_ms) - start )) ms, LastSpeed written"
}

# ---------------------------------------------------------------------------
# 1. A preview (/p ID) of 320x240, resized to 600x240: drawn, followed, and
#    never "Last Design".
"$BIN" /p "$ID" --seed 21 >"$WORK/saver.log" 2>&1 &
SAVER=$!
sleep 1.5
running "$SAVER" || fail "the preview ended by itself"
shot p1
n=$(colours p1)
lit=$(lit_in p1 320x240+0+0)
echo "preview 320x240: $n colours, ${lit}% lit"
[ "$n" -gt 10 ] || fail "only $n colours in the preview"
at_least "$lit" 1 || fail "only ${lit}% of the preview is lit"
# Input belongs to the window's owner: the hack does not end on it.
xdotool mousemove --window "$ID" 100 100 click 1 key a mousemove --window "$ID" 250 200
sleep 0.3
running "$SAVER" || fail "input ended the preview"
# Nor does it hold the keyboard or the mouse: the daemon must be able to grab them.
echo grab >&"${WINDOW[1]}"
read -r -t 5 grabbed <&"${WINDOW[0]}" || fail "the grab check did not answer"
[ "$grabbed" = "grab ok" ] || fail "keyboard or mouse held by the hack ($grabbed)"
echo "ok: the preview ignores input and grabs nothing"
resize 600 240
sleep 1.2
shot p2
[ "$(size_of p2)" = 600x240 ] || fail "the window is $(size_of p2), not 600x240"
lit=$(lit_in p2 280x240+320+0)
echo "after resize to 600x240: ${lit}% of the new right part lit"
at_least "$lit" 1 || fail "the preview did not follow the resize (new part ${lit}% lit)"
terminate "preview"
[ -z "$(favourite0)" ] || fail "a preview 600 pixels wide wrote Last Design: $(favourite0)"
echo "ok: the 600-pixel preview wrote no Last Design"

# ---------------------------------------------------------------------------
# 2. --window-id in the same window at 601 pixels: Last Design is written.
resize 320 240
"$BIN" --window-id "$ID" --seed 22 --display truecolor >"$WORK/saver.log" 2>&1 &
SAVER=$!
sleep 1
shot w1
at_least "$(lit_in w1 320x240+0+0)" 1 || fail "--window-id drew nothing"
cmp -s "$WORK/p1.png" "$WORK/w1.png" && fail "the second run shows the first run's picture"
resize 601 300
sleep 1.2
shot w2
at_least "$(lit_in w2 281x60+320+240)" 0.5 || fail "--window-id did not follow the resize to 601x300"
terminate "--window-id"
favourite0 | grep -q '^Favorite0=Last Design,' || fail "a 601-pixel window wrote no Last Design"
echo "ok: the 601-pixel window wrote Last Design"

# ---------------------------------------------------------------------------
# 3. The window goes away under a running hack: it ends cleanly by itself.
"$BIN" --window-id "$ID" --seed 23 >"$WORK/saver.log" 2>&1 &
SAVER=$!
sleep 1
eval "exec ${WINDOW[1]}>&-"
start=$(now_ms)
while running "$SAVER"; do
    [ $(( $(now_ms) - start )) -gt 2000 ] && fail "the hack outlived its window by 2 s"
    sleep 0.02
done
wait "$SAVER"
status=$?
SAVER=
[ "$status" -eq 0 ] || fail "the hack ended with status $status when its window was destroyed"
echo "ok: destroying the window ended the hack"

# ---------------------------------------------------------------------------
# 4. No such window: a clear message and status 1.
"$BIN" --window-id 0x7ffffff >"$WORK/saver.log" 2>&1
status=$?
[ "$status" -eq 1 ] && grep -q 'no window 0x7ffffff' "$WORK/saver.log" || fail "a missing window gave status $status"
echo "ok: a missing window is refused"
echo "PASS"
exit 0
