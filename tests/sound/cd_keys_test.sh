#!/bin/bash
# The CD keys end to end: a disc image with two tracks of different tones, a
# sound server of the test's own with a null sink, the saver in audio mode
# recording that sink's monitor and playing the image (VORTELLE_CD_DEVICE).
# "2" plays track 2, "0" stops it, "3" asks for a track the image lacks, and
# "2" then "1" within half a second ask for track 2 and then track 21, which
# the image lacks: track 2 plays on, and track 1's tone is never heard.
# What reached the sink is recorded from its monitor and measured.
#
# usage: cd_keys_test.sh PATH/TO/vortelle
# Exit 0 pass, 1 fail, 77 skipped (tools not installed).
set -u
BIN=${1:?usage: $0 PATH/TO/vortelle}
for tool in pulseaudio pactl parec sox Xvfb xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vortelle-cdkeys.XXXXXX")
PA_PID=
XVFB_PID=
SAVER=
RECORDER=
cleanup() {
    for pid in "$SAVER" "$RECORDER"; do
        [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    done
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    [ -n "$PA_PID" ] && kill "$PA_PID" 2>/dev/null && wait "$PA_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    for log in saver pulse; do
        [ -s "$WORK/$log.log" ] && { echo "--- $log output"; tail -n 30 "$WORK/$log.log"; }
    done
    exit 1
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
running() {
    local state
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ]
}

# The image: track 1 four seconds of 500 Hz, track 2 thirty seconds of
# 1500 Hz, as CD audio (44100 Hz, 16-bit little-endian stereo; whole seconds
# are whole sectors).
raw=(-r 44100 -e signed -b 16 -c 2 -L -t raw)
sox -n "${raw[@]}" "$WORK/t1.raw" synth 4 sine 500 vol 0.5 || fail "sox cannot make track 1"
sox -n "${raw[@]}" "$WORK/t2.raw" synth 30 sine 1500 vol 0.5 || fail "sox cannot make track 2"
cat "$WORK/t1.raw" "$WORK/t2.raw" >"$WORK/disc.bin"
rm "$WORK/t1.raw" "$WORK/t2.raw"
cat >"$WORK/disc.cue" <<CUE
FILE "disc.bin" BINARY
  TRACK 01 AUDIO
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    INDEX 01 00:04:00
CUE

# A sound server of our own: one null sink, whose monitor is the default
# input the saver records from.
mkdir -m 700 "$WORK/pulse" "$WORK/runtime"
cat >"$WORK/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$WORK/pulse/native
load-module module-null-sink sink_name=cdtest rate=44100
set-default-sink cdtest
set-default-source cdtest.monitor
PA
export PULSE_SERVER="unix:$WORK/pulse/native"
export PULSE_RUNTIME_PATH="$WORK/pulse" PULSE_STATE_PATH="$WORK/pulse" XDG_RUNTIME_DIR="$WORK/runtime"
HOME="$WORK" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --disable-shm=yes \
    --use-pid-file=no -F "$WORK/server.pa" --log-target=stderr >"$WORK/pulse.log" 2>&1 &
PA_PID=$!
for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    running "$PA_PID" || fail "the sound server did not start"
    sleep 0.1
done
pactl info >/dev/null 2>&1 || fail "the sound server does not answer"

Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do
    [ -s "$WORK/display" ] && break
    running "$XVFB_PID" || fail "Xvfb did not start"
    sleep 0.1
done
[ -s "$WORK/display" ] || fail "Xvfb did not report a display"
export DISPLAY=":$(head -n1 "$WORK/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

export VORTELLE_INI="$WORK/control.ini"
printf '[ScreenSaver.Vortel]\nAudio=1\n' >"$VORTELLE_INI"
export VORTELLE_CD_DEVICE="$WORK/disc.cue"
"$BIN" /s --seed 5 >"$WORK/saver.log" 2>&1 &
SAVER=$!
# The audio mode is live once the saver records.
for _ in $(seq 100); do
    [ -n "$(pactl list short source-outputs 2>/dev/null)" ] && break
    running "$SAVER" || fail "the saver ended by itself"
    sleep 0.1
done
[ -n "$(pactl list short source-outputs)" ] || fail "the saver does not record: no audio mode"
sleep 0.5

parec --device=cdtest.monitor --format=s16le --rate=44100 --channels=2 --raw "$WORK/heard.raw" &
RECORDER=$!
for _ in $(seq 100); do
    [ -s "$WORK/heard.raw" ] && break
    sleep 0.05
done
start=$(now_ms)
sleep 1
key() { xdotool key "$1"; echo $(( $(now_ms) - start )); }
play2=$(key 2)
sleep 3
stop1=$(key 0)
sleep 2
key 3 >/dev/null   # a track the image lacks
sleep 2
again2=$(key 2)
sleep 0.2
key 1 >/dev/null   # within half a second: track 21, which the image lacks
sleep 2.5
stop2=$(key 0)
sleep 1.5
end=$(( $(now_ms) - start ))
kill "$RECORDER"
wait "$RECORDER" 2>/dev/null
RECORDER=
running "$SAVER" || fail "digit keys ended the saver"

# The recording's own clock: its last byte was heard about when it was
# stopped, so its start is its length before that.
bytes=$(stat -c %s "$WORK/heard.raw")
offset=$(( end - bytes * 10 / 1764 ))
echo "keys at ms: 2=$play2 0=$stop1 2=$again2 0=$stop2; recording of $(( bytes * 10 / 1764 )) ms from $offset"
# Loudness and rough pitch of the recording between two moments (ms on the test's clock).
measure() {
    local from=$(( $1 - offset )) to=$(( $2 - offset ))
    [ "$from" -ge 0 ] || from=0
    [ "$to" -gt "$from" ] || fail "a stretch of the recording is missing: $1 to $2 ms"
    sox -t raw -r 44100 -e signed -b 16 -c 2 "$WORK/heard.raw" -n remix 1 \
        trim "$(awk -v ms="$from" 'BEGIN { printf "%.3f", ms / 1000 }')" \
        "$(awk -v ms="$(( to - from ))" 'BEGIN { printf "%.3f", ms / 1000 }')" stat 2>&1 |
        awk '/RMS +amplitude/ { rms = $3 } /Rough +frequency/ { f = $3 } END { print rms, f }'
}
# Half a second either side of each key for the server's latency.
silent() {
    read -r rms f <<<"$(measure "$1" "$2")"
    echo "$3: rms $rms"
    awk -v r="$rms" 'BEGIN { exit !(r < 0.001) }' || fail "$3: sound where none belongs (rms $rms, $f Hz)"
}
track2() {
    read -r rms f <<<"$(measure "$1" "$2")"
    echo "$3: rms $rms, about $f Hz"
    awk -v r="$rms" 'BEGIN { exit !(r > 0.2) }' || fail "$3: track 2 is not playing (rms $rms)"
    awk -v f="$f" 'BEGIN { exit !(f > 1400 && f < 1600) }' || fail "$3: not track 2's tone but $f Hz"
}
silent 0 $(( play2 - 300 )) "before any key"
track2 $(( play2 + 500 )) $(( stop1 - 300 )) "after 2"
silent $(( stop1 + 500 )) $(( again2 - 300 )) "after 0, and 3 that the image lacks"
track2 $(( again2 + 700 )) $(( stop2 - 300 )) "after 2 and 1 within half a second"
silent $(( stop2 + 500 )) $(( end - 200 )) "after 0"

# Any other key still ends the saver.
xdotool key a
for _ in $(seq 50); do running "$SAVER" || break; sleep 0.05; done
running "$SAVER" && fail "a letter did not end the saver"
wait "$SAVER"
status=$?
SAVER=
[ "$status" -eq 0 ] || fail "the saver's exit status $status"
echo "PASS"
