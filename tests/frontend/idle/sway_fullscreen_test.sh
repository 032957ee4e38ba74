#!/bin/bash
# "/s" on a headless sway: one full-screen window per output (the compositor's
# full-screen state, the output's whole rectangle, no title bar), a grim
# screenshot of the pattern, a key from wtype ends it; an output added while
# saving gets its own window; the password prompt shows over the run (on
# the screen, not under the frame) and takes the keys; --window stays an
# ordinary window, and with decorations of the toolkit's own its frame moves
# inside them; nothing is said about grabs; the raster frames go through
# buffers of the saver's own, and a present into another of them writes only
# what changed.
#
# usage: sway_fullscreen_test.sh PATH/TO/vortelle
# Exit 0 pass, 1 fail, 77 skipped (sway and friends not installed).
set -u
BIN=${1:?usage: $0 PATH/TO/vortelle}
for tool in sway swaymsg grim wtype jq convert setpriv; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
. "$(dirname "$0")/../../lib/xvfb.sh"
. "$(dirname "$0")/../../lib/session.sh"
session_dir vortelle-sway "$BIN"
V=$WORK/bin/vortelle

start_sway 1280x720

# The saver's windows: one per output, each full screen over the output.
covers_outputs() {
    local expected=$1 out fs x y w h visible
    VIEWS=$(views "$SAVER")
    [ "$(grep -c . <<<"$VIEWS")" -eq "$expected" ] || return 1
    while read -r out fs x y w h visible _; do
        [ "$fs" = 1 ] && [ "$visible" = true ] && [ "$x $y $w $h" = "$(output_rect "$out")" ] || return 1
    done <<<"$VIEWS"
    [ "$(cut -d' ' -f1 <<<"$VIEWS" | sort -u | grep -c .)" -eq "$expected" ]
}
start_run() {
    session_start "$WORK/saver.log" "$V" "$@"
    SAVER=$STARTED
}
end_by_key() {
    local what=$1 start
    start=$(now_ms)
    key a
    wait_until 5000 "$what: the run to end after a key" eval '! running "$SAVER"'
    KEY_MS=$(( $(now_ms) - start ))
    wait "$SAVER"
    local status=$?
    [ "$status" -eq 0 ] || fail "$what: exit status $status"
    echo "ok: $what: a key ended it ($KEY_MS ms from wtype's start, which pauses 300 ms)"
}

# One output.
start_run /s --seed 7
wait_until 10000 "one full-screen window" covers_outputs 1
echo "ok: full screen on HEADLESS-1: $VIEWS"
sleep 1
as_user grim "$WORK/rt/shot.png" || fail "grim"
size=$(convert "$WORK/rt/shot.png" -format '%w %h' info:)
[ "$size" = "1280 720" ] || fail "screenshot is $size"
colours=$(convert "$WORK/rt/shot.png" -format '%k' info:)
[ "$colours" -gt 20 ] || fail "the screenshot shows $colours colours: no pattern"
# sway's title bars are #285577 (focused) or #333333/#5f676a: none at the top.
bar=$(convert "$WORK/rt/shot.png" -crop 1280x30+0+0 +repage -fill black +opaque '#285577' -fill white -opaque '#285577' \
      -format '%[fx:round(mean*w*h)]' info:)
[ "$bar" -eq 0 ] || fail "$bar pixels of a title bar at the top"
echo "ok: the screenshot shows the pattern ($colours colours) and no title bar"
end_by_key "one output"
[ -s "$WORK/saver.log" ] && fail "the saver said something: $(cat "$WORK/saver.log")"
echo "ok: nothing said about grabs"

# The frames go through buffers of the saver's own on the window's surface
# (the runs above and below too: auto is raster on a software renderer).
# They take turns: each present writes what changed since that buffer was
# last written, never the whole frame again (that would repaint at once,
# over and over, at a full frame a paint).
start_run /s --seed 7 --present raster --verbose
wait_until 10000 "one full-screen window" covers_outputs 1
sleep 3
kill -TERM "$SAVER"
wait_until 5000 "the run to end on SIGTERM" eval '! running "$SAVER"'
grep -q "^vortelle: Wayland raster present: buffers of its own on the window's surface$" "$WORK/saver.log" ||
    fail "not presenting through buffers of its own: $(cat "$WORK/saver.log")"
wholes=$(sed -n 's/.*MB\/s), \([0-9]*\) whole frames$/\1/p' "$WORK/saver.log")
[ -n "$wholes" ] || fail "no count of whole frames: $(cat "$WORK/saver.log")"
[ "$wholes" -le 6 ] || fail "$wholes whole frames in 3 s: $(grep handed "$WORK/saver.log")"
echo "ok: $wholes whole frames in 3 s; $(grep -o 'handed.*' "$WORK/saver.log")"

# Two outputs, and a third added while saving.
as_user swaymsg create_output >/dev/null || fail "create_output"
as_user swaymsg output HEADLESS-2 resolution 800x600 >/dev/null
start_run /s --seed 8
wait_until 10000 "a full-screen window on each of two outputs" covers_outputs 2
echo "ok: two outputs:"; sed 's/^/    /' <<<"$VIEWS"
as_user swaymsg create_output >/dev/null || fail "create_output"
wait_until 10000 "a window on the output added while saving" covers_outputs 3
echo "ok: the output added while saving got its own full-screen window"
end_by_key "three outputs"

# The password prompt over the run; the keys reach it wherever the focus is.
printf 'sesame\nsesame\n' | as_user "$V" --set-password >/dev/null || fail "--set-password"
start_run /s --seed 9
wait_until 10000 "full screen with a password" covers_outputs 3
key a
prompt_shown() { views "$SAVER" | grep -v ' 1 ' | grep -q ' true '; }
wait_until 5000 "the password prompt to show over the run" prompt_shown
# On the screen too: the frame the run presents does not cover it. Most of
# the prompt is its light background; the run there is mostly black.
sleep 0.5
read -r _ _ px py pw ph _ <<<"$(views "$SAVER" | grep -v ' 1 ')"
as_user grim "$WORK/rt/prompt.png" || fail "grim"
top=$(convert "$WORK/rt/prompt.png" -crop "${pw}x${ph}+${px}+${py}" +repage -format %c histogram:info:- |
      sort -rn | head -n1)
count=${top%%:*}
[ "$count" -gt $(( pw * ph / 2 )) ] && ! grep -qi "#000000" <<<"$top" ||
    fail "the prompt's rectangle on the screen is not the prompt: $top"
echo "ok: the prompt shows over the run: $(views "$SAVER" | grep -v ' 1 '); on the screen: $(tr -s ' ' <<<"$top")"
as_user wtype -s 300 wrong -k Return
sleep 1
running "$SAVER" || fail "a wrong password ended the run"
sleep 5  # the prompt holds back after a wrong password
as_user wtype -s 300 sesame -k Return
wait_until 5000 "the right password to end the run" eval '! running "$SAVER"'
wait "$SAVER" || fail "exit status $? after the password"
echo "ok: a wrong password kept the run, the right one ended it"

# --window: an ordinary window.
start_run --window 640x480 --seed 3
ordinary() { VIEWS=$(views "$SAVER"); [ -n "$VIEWS" ] && [ "$(cut -d' ' -f2 <<<"$VIEWS")" = 0 ]; }
wait_until 10000 "the --window run's window" ordinary
key a
sleep 1
running "$SAVER" || fail "a key ended the --window run"
kill -TERM "$SAVER"
wait_until 5000 "--window to end on SIGTERM" eval '! running "$SAVER"'
echo "ok: --window is an ordinary window that a key does not end ($VIEWS)"

# Decorations of the toolkit's own, asked for while the run goes on: the
# buffers move to a subsurface at the content's origin, inside them.
start_run --window 640x480 --seed 3 --verbose
wait_until 10000 "the --window run's window" ordinary
wait_until 5000 "the run's buffers on the window's surface" grep -q "on the window's surface$" "$WORK/saver.log"
as_user swaymsg "[pid=$SAVER] border csd" >/dev/null || fail "border csd"
wait_until 5000 "the buffers on a subsurface" grep -q "buffers of its own on a subsurface$" "$WORK/saver.log"
sleep 1
read -r _ _ wx wy ww wh _ <<<"$(views "$SAVER")"
as_user grim "$WORK/rt/csd.png" || fail "grim"
# The title bar the toolkit draws is there (light, not the frame's black),
# and the pattern below it.
title=$(convert "$WORK/rt/csd.png" -crop "$(( ww - 100 ))x12+$(( wx + 50 ))+$(( wy + 4 ))" +repage \
        -format '%[fx:round(100*mean)]' info:)
inside=$(convert "$WORK/rt/csd.png" -crop "$(( ww - 20 ))x$(( wh - 60 ))+$(( wx + 10 ))+$(( wy + 50 ))" +repage \
         -format '%k' info:)
[ "$title" -gt 60 ] && [ "$inside" -gt 20 ] ||
    fail "title bar mean $title%, $inside colours inside: $(cat "$WORK/saver.log")"
kill -TERM "$SAVER"
wait_until 5000 "--window to end on SIGTERM" eval '! running "$SAVER"'
wait "$SAVER" || fail "exit status $? with decorations"
echo "ok: with decorations of its own the frame is on a subsurface inside them (title bar $title% light, $inside colours)"
echo "PASS"
