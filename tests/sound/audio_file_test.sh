#!/bin/bash
# The program with --audio-file: a file it cannot play (not sound, a pipe, a
# directory, 0 s) is a command-line error (exit 2) for every saving run, said
# at once; the file turns the sound mode on whatever the Audio setting says,
# is converted to the settings' capture format whatever its own, and a render
# with sound is reproducible bit for bit, its trace carrying the readings.
#
# usage: audio_file_test.sh PATH/TO/vortelle
# Exit 0 pass, 1 fail, 77 skipped (sox not installed).
set -u
BIN=${1:?usage: $0 PATH/TO/vortelle}
command -v sox >/dev/null 2>&1 || { echo "SKIP: sox is not installed"; exit 77; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vortelle-audiofile.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export VORTELLE_INI="$WORK/control.ini"
# Audio stays at its default, off: the file alone turns the sound mode on.
printf '[ScreenSaver.Vortel]\nSpeed=100\n' >"$VORTELLE_INI"
fail() { echo "FAIL: $*"; exit 1; }

# Files it cannot play: missing, not a sound, 0 s, a directory, a pipe with
# no writer (refused at once, never waited on).
echo "not a sound" >"$WORK/text.wav"
sox -n -r 22050 -b 16 -c 1 "$WORK/empty.wav" trim 0 0
mkdir "$WORK/folder.wav"
mkfifo "$WORK/fifo.wav"
for file in "$WORK/missing.wav" "$WORK/text.wav" "$WORK/empty.wav" "$WORK/folder.wav" "$WORK/fifo.wav"; do
    for run in "--render $WORK/out.png" "/s" "--window"; do
        # shellcheck disable=SC2086
        timeout 10 "$BIN" $run --audio-file "$file" >"$WORK/out.log" 2>&1
        status=$?
        [ "$status" -eq 2 ] || fail "$run with $(basename "$file"): exit $status, expected 2"
        grep -q "cannot play audio file '$file'" "$WORK/out.log" ||
            fail "$run with $(basename "$file"): no clear message: $(cat "$WORK/out.log")"
    done
done

# Files in formats the settings do not choose play in the settings' format:
# 24-bit, three channels, 96 kHz, an odd rate. Each gives a reading per
# 512 frames at the default 22050 Hz.
sox -n -r 22050 -b 24 -c 2 "$WORK/deep.wav" synth 1 square 300
sox -n -r 22050 -b 16 -c 3 "$WORK/three.wav" synth 1 square 300
sox -n -r 96000 -b 16 -c 2 "$WORK/fast.wav" synth 1 square 300
sox -n -r 12345 -b 16 -c 1 "$WORK/odd.wav" synth 1 square 300
for file in deep three fast odd; do
    "$BIN" --render "$WORK/$file.png" --size 64x48 --seed 1 --audio-file "$WORK/$file.wav" \
        --trace "$WORK/$file.txt" >"$WORK/out.log" 2>&1 || fail "$file.wav: $(cat "$WORK/out.log")"
    readings=$(grep -c '^reading ' "$WORK/$file.txt")
    [ "$readings" -eq 43 ] || fail "$file.wav: $readings readings in 1 s, expected 43"
done

# A pause, a burst, a pause and a low tone: two renders agree to the bit.
sox -n -r 22050 -b 16 -c 1 "$WORK/music.wav" synth 1 sine 440 vol 0 : synth 0.5 square 1400 vol 0.5 : \
    synth 1 sine 440 vol 0 : synth 1.5 square 172 vol 0.4
for n in 1 2; do
    "$BIN" --render "$WORK/r$n.png" --size 320x240 --seconds 4 --seed 8 --audio-file "$WORK/music.wav" \
        --trace "$WORK/t$n.txt" >"$WORK/r$n.log" 2>&1 || fail "render $n: $(cat "$WORK/r$n.log")"
done
cmp -s "$WORK/r1.png" "$WORK/r2.png" || fail "the two renders with sound differ"
cmp -s "$WORK/t1.txt" "$WORK/t2.txt" || fail "the two traces with sound differ"
readings=$(grep -c '^reading ' "$WORK/t1.txt")
# 4 s at 22050 Hz in buffers of 512 frames.
[ "$readings" -eq 172 ] || fail "$readings readings in 4 s, expected 172"
designs=$(grep -c '^design ' "$WORK/t1.txt")
[ "$designs" -eq 3 ] || fail "$designs designs, expected the first, the burst's and the low tone's"
echo "PASS"
