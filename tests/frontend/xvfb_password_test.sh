#!/bin/bash
# The password prompt in a virtual X server: with protection on, a key opens
# a window titled "Vortelle 3.1" over the saver and drawing pauses; a wrong
# password leaves the saver running; keys typed every 2 seconds keep the prompt
# open; the guard closes it 15 seconds after the last key and drawing resumes;
# a key and the right password end the run.
# The password is set with --set-password from standard input.
#
# usage: xvfb_password_test.sh PATH/TO/vortelle
# Exit 0 pass, 1 fail, 77 skipped (tools not installed).
set -u

BIN=${1:?usage: $0 PATH/TO/vortelle}
for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
for tool in import convert compare; do
    command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool (ImageMagick) is needed for the screenshots"; exit 1; }
done

# shellcheck source=../lib/xvfb.sh
. "$(dirname "$0")/../lib/xvfb.sh"
scratch_dir vortelle-xvfb-password
PASSWORD='open sesame 3.1'

# ---------------------------------------------------------------------------
# The password, from standard input; only its hash reaches the file.
printf '%s\n' "$PASSWORD" | "$BIN" --set-password >"$WORK/set.log" 2>&1 || { cat "$WORK/set.log"; fail "--set-password"; }
grep -q '^Password=\$argon2id\$' "$VORTELLE_INI" || fail "no Argon2id hash in the settings file: $(cat "$VORTELLE_INI")"
grep -qi 'PWProtected=1' "$VORTELLE_INI" || fail "protection not turned on"
grep -qF 'sesame' "$VORTELLE_INI" && fail "the settings file holds the password"
echo "ok: --set-password stored a hash"

saver_display 1024x768

prompt_window() { xdotool search --onlyvisible --name '^Vortelle 3\.1$' 2>/dev/null | head -n1; }

# Waits up to $1 ms for the prompt to open; sets PROMPT and its geometry.
expect_prompt_within() {
    local limit=$1 start
    start=$(now_ms)
    PROMPT=
    while [ -z "$PROMPT" ]; do
        [ $(( $(now_ms) - start )) -gt "$limit" ] && fail "no window titled 'Vortelle 3.1' within ${limit} ms"
        running "$SAVER" || fail "the saver ended instead of asking for the password"
        sleep 0.05
        PROMPT=$(prompt_window)
    done
    eval "$(xdotool getwindowgeometry --shell "$PROMPT")"
    PROMPT_GEOMETRY="${WIDTH}x${HEIGHT}+${X}+${Y}"
}

# The screen with the prompt's place painted black: the saver's part only
# (the prompt itself has a blinking text cursor).
saver_part() {
    import -window root "$1" || fail "screenshot failed"
    convert "$1" -fill black -draw "rectangle $X,$Y $((X + WIDTH)),$((Y + HEIGHT))" "$1.masked.png"
}
differing_pixels() { compare -metric AE "$1" "$2" null: 2>&1; }
lit_percent() { convert "$1" -fill white +opaque black -colorspace gray -format '%[fx:int(mean*1000)/10]' info:; }

# ---------------------------------------------------------------------------
# 1. A key opens the prompt over the saver, which keeps running, paused.
start_saver /s --seed 42
sleep 2
running "$SAVER" || fail "saver ended by itself"
[ -z "$(prompt_window)" ] || fail "a prompt is open before any input"
xdotool key a
OPENED=$(now_ms)
expect_prompt_within 2000
echo "ok: a key opened the prompt ($PROMPT_GEOMETRY)"
sleep 0.3
saver_part "$WORK/paused1.png"
sleep 1
saver_part "$WORK/paused2.png"
running "$SAVER" || fail "the saver ended while the prompt was open"
n=$(differing_pixels "$WORK/paused1.png.masked.png" "$WORK/paused2.png.masked.png")
[ "$n" = 0 ] || fail "the saver kept drawing while the prompt was open ($n pixels changed in a second)"
lit=$(lit_percent "$WORK/paused1.png.masked.png")
awk -v l="$lit" 'BEGIN { exit !(l >= 2) }' || fail "no pattern around the prompt (${lit}% lit)"
# The prompt is drawn over the saver: its place is mostly light, not the pattern on black.
light=$(convert "$WORK/paused1.png" -crop "$PROMPT_GEOMETRY" +repage -colorspace gray -format '%[fx:mean>0.5]' info:)
[ "$light" = 1 ] || fail "the prompt's place shows no dialog"
echo "ok: drawing paused while the prompt is open (${lit}% lit around it)"

# 2. Input meant for the saver does not end it, and a wrong password neither.
xdotool mousemove 5 5 click 1 mousemove 900 700
sleep 0.3
running "$SAVER" || fail "input while the prompt was open ended the saver"
expect_prompt_within 2000
xdotool type --delay 20 'not it'
xdotool key Return
sleep 1
running "$SAVER" || fail "a wrong password ended the saver"
[ -n "$(prompt_window)" ] || fail "the prompt closed after a wrong password"
echo "ok: a wrong password leaves the saver running and the prompt open"

# 3. Someone typing a key every 2 seconds keeps the prompt open past 15
# seconds; the guard closes it 15 seconds after the last key; drawing resumes.
for _ in 1 2 3 4 5 6 7; do
    sleep 2
    [ -n "$(prompt_window)" ] || fail "the prompt closed while someone typed, $(( $(now_ms) - OPENED )) ms after it opened"
    xdotool key x
    LAST_KEY=$(now_ms)
done
while [ -n "$(prompt_window)" ]; do
    [ $(( $(now_ms) - LAST_KEY )) -gt 17000 ] && fail "the prompt is still open $(( $(now_ms) - LAST_KEY )) ms after the last key"
    sleep 0.1
done
CLOSED_AFTER=$(( $(now_ms) - LAST_KEY ))
[ "$CLOSED_AFTER" -ge 14500 ] || fail "the prompt closed only ${CLOSED_AFTER} ms after the last key"
running "$SAVER" || fail "the guard ended the saver"
sleep 0.3
import -window root "$WORK/resumed1.png"
sleep 0.5
import -window root "$WORK/resumed2.png"
n=$(differing_pixels "$WORK/resumed1.png" "$WORK/resumed2.png")
[ "$n" != 0 ] || fail "drawing did not resume after the guard closed the prompt"
echo "ok: typing kept the prompt open; the guard closed it ${CLOSED_AFTER} ms after the last key and drawing resumed"

# 4. A key and the right password end the run within a second.
xdotool key b
expect_prompt_within 2000
sleep 0.2
xdotool type --delay 20 "$PASSWORD"
xdotool key Return
expect_exit_within 1000 "the right password"

# ---------------------------------------------------------------------------
# 5. In a window nothing is asked: the desktop owns locking there.
start_saver --window 640x480 --seed 9
sleep 1.5
xdotool search --onlyvisible --name '^Vortelle$' windowactivate --sync 2>/dev/null
xdotool key a click 1
sleep 0.8
[ -z "$(prompt_window)" ] || fail "a windowed run opened the prompt"
running "$SAVER" || fail "input ended the windowed run"
kill -TERM "$SAVER"
expect_exit_within 1000 "SIGTERM in a window"

echo "PASS"
exit 0
