#!/bin/bash
# Sound servers and CD sources that never answer, under Xvfb:
#  1. a server that accepts and never answers (silent_server): the saver
#     draws at once, says so truthfully, and ends at once on a key or SIGTERM;
#  2. the CD keys in audio mode (sound from a file) with VORTELLE_CD_DEVICE
#     naming a FIFO, a CUE sheet naming one, or a real image whose sound has
#     to go to the silent server: drawing never stops, SIGTERM ends the run;
#  3. a real PulseAudio server of the test's own, stopped (SIGSTOP) when the
#     saver starts, with settings the recording cannot follow (a device the
#     server lacks, a rate of 1 Hz): the saver draws at once; once the server
#     continues it records, each setting said once; when the server dies it
#     goes back to changing designs on time, and it records again once a new
#     server is up.
# Prints the time to the first drawn line and from SIGTERM (or a key) to the end.
#
# usage: hung_sound_server_test.sh PATH/TO/vortelle PATH/TO/silent_server
# Exit 0 pass, 1 fail, 77 skipped (tools not installed).
set -u
BIN=${1:?usage: $0 PATH/TO/vortelle PATH/TO/silent_server}
SILENT=${2:?usage: $0 PATH/TO/vortelle PATH/TO/silent_server}
for tool in pulseaudio pactl sox Xvfb xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"; exit 77; }
done
. "$(dirname "$0")/../lib/xvfb.sh"

scratch_dir vortelle-hung
SILENT_PID=
PA_PID=
end_all() {
    [ -n "$SILENT_PID" ] && kill "$SILENT_PID" 2>/dev/null
    if [ -n "$PA_PID" ]; then
        kill -CONT "$PA_PID" 2>/dev/null
        kill "$PA_PID" 2>/dev/null && wait "$PA_PID" 2>/dev/null
    fi
    end_scratch
}
trap end_all EXIT
saver_display 640x480

"$SILENT" "$WORK/silent" &
SILENT_PID=$!
for _ in $(seq 50); do [ -S "$WORK/silent" ] && break; sleep 0.1; done
[ -S "$WORK/silent" ] || fail "the silent server did not start"
export PULSE_SERVER="unix:$WORK/silent" PULSE_COOKIE="$WORK/cookie"
unset VORTELLE_CD_DEVICE

# wait_for_drawing TRACE: waits up to 5 s for the first drawn line; sets FIRST.
wait_for_drawing() {
    local start
    start=$(now_ms)
    while ! grep -q '^line ' "$1" 2>/dev/null; do
        FIRST=$(( $(now_ms) - start ))
        [ "$FIRST" -gt 5000 ] && fail "nothing drawn within 5 s of the start"
        running "$SAVER" || fail "the saver ended by itself"
        sleep 0.01
    done
    FIRST=$(( $(now_ms) - STARTED ))
}
start_traced() {
    rm -f "$WORK/trace.txt"
    STARTED=$(now_ms)
    start_saver "$@" --trace "$WORK/trace.txt"
}
# drawing_goes_on WHAT: the trace grows over the next second.
drawing_goes_on() {
    local before after
    before=$(wc -c <"$WORK/trace.txt")
    sleep 1
    after=$(wc -c <"$WORK/trace.txt")
    [ "$after" -gt "$before" ] || fail "$1: drawing stopped"
    running "$SAVER" || fail "$1: the saver ended"
}
said() { grep -c "$1" "$WORK/saver.log"; }

# --- 1. The silent server.
printf '[ScreenSaver.Vortel]\nAudio=1\n' >"$VORTELLE_INI"
start_traced /s --seed 1
wait_for_drawing "$WORK/trace.txt"
echo "silent server: first line drawn ${FIRST} ms after the start"
for _ in $(seq 60); do [ "$(said 'cannot reach a sound server')" -gt 0 ] && break; sleep 0.1; done
[ "$(said 'cannot reach a sound server (no answer within 3 s); drawing without sound')" -eq 1 ] ||
    fail "no single true word of the silent server"
drawing_goes_on "the silent server"
xdotool key a
expect_exit_within 5000 "silent server: a key ends the run"
KEY_EXIT=$ELAPSED

start_traced /s --seed 2
wait_for_drawing "$WORK/trace.txt"
kill -TERM "$SAVER"
expect_exit_within 5000 "silent server: SIGTERM while connecting"
start_traced /s --seed 3
wait_for_drawing "$WORK/trace.txt"
sleep 4
kill -TERM "$SAVER"
expect_exit_within 5000 "silent server: SIGTERM after giving up on it"
TERM_EXIT=$ELAPSED

# --- 2. CD keys: sound from a file makes the digits the CD's; the CD's
# sound would go to the silent server.
sox -n -r 22050 -b 16 -c 2 "$WORK/tone.wav" synth 60 sine 440 vol 0.3 || fail "sox cannot make the tone"
raw=(-r 44100 -e signed -b 16 -c 2 -L -t raw)
sox -n "${raw[@]}" "$WORK/disc.bin" synth 20 sine 500 vol 0.5 || fail "sox cannot make the disc"
printf 'FILE "disc.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:10:00\n' \
    >"$WORK/disc.cue"
mkfifo "$WORK/cd.fifo" "$WORK/pipe.bin"
printf 'FILE "pipe.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n' >"$WORK/pipe.cue"
for source in cd.fifo pipe.cue disc.cue; do
    export VORTELLE_CD_DEVICE="$WORK/$source"
    start_traced /s --seed 4 --audio-file "$WORK/tone.wav"
    wait_for_drawing "$WORK/trace.txt"
    for _ in $(seq 50); do grep -q '^reading ' "$WORK/trace.txt" && break; sleep 0.1; done
    grep -q '^reading ' "$WORK/trace.txt" || fail "$source: no audio mode (no readings from the file)"
    xdotool key 2
    drawing_goes_on "$source: after 2"
    xdotool key 0
    drawing_goes_on "$source: after 0"
    xdotool key 1
    sleep 0.2
    xdotool key 2
    drawing_goes_on "$source: after 1 and 2"
    kill -TERM "$SAVER"
    expect_exit_within 5000 "CD keys with $source"
    echo "CD $source: first line ${FIRST} ms after the start, end ${ELAPSED} ms after SIGTERM"
done
unset VORTELLE_CD_DEVICE

# --- 3. A real server, stopped when the saver starts.
mkdir -m 700 "$WORK/pulse"
cat >"$WORK/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$WORK/pulse/native
load-module module-null-sink sink_name=hung rate=44100
set-default-source hung.monitor
PA
start_pulse() {
    HOME="$WORK" PULSE_RUNTIME_PATH="$WORK/pulse" PULSE_STATE_PATH="$WORK/pulse" pulseaudio -n --daemonize=no \
        --exit-idle-time=-1 --disallow-exit --disable-shm=yes --use-pid-file=no -F "$WORK/server.pa" \
        --log-target=stderr >>"$WORK/pulse.log" 2>&1 &
    PA_PID=$!
    for _ in $(seq 100); do
        PULSE_SERVER="unix:$WORK/pulse/native" pactl info >/dev/null 2>&1 && return 0
        running "$PA_PID" || fail "the sound server did not start: $(tail -5 "$WORK/pulse.log")"
        sleep 0.1
    done
    fail "the sound server does not answer"
}
start_pulse
export PULSE_SERVER="unix:$WORK/pulse/native"
kill -STOP "$PA_PID"
printf '[ScreenSaver.Vortel]\nAudio=1\nRecordingDevice=5\nAudioSampleRate=1\nRefresh=2\n' >"$VORTELLE_INI"
start_traced /s --seed 5
wait_for_drawing "$WORK/trace.txt"
STOPPED_FIRST=$FIRST
echo "stopped server: first line drawn ${FIRST} ms after the start"
for _ in $(seq 60); do [ "$(said 'cannot reach a sound server')" -gt 0 ] && break; sleep 0.1; done
[ "$(said 'cannot reach a sound server (no answer within 3 s)')" -eq 1 ] || fail "no word of the stopped server"
drawing_goes_on "the stopped server"

# The server continues: within a retry the saver records, saying once what it used instead.
kill -CONT "$PA_PID"
for _ in $(seq 250); do grep -q '^reading ' "$WORK/trace.txt" && break; sleep 0.1; done
grep -q '^reading ' "$WORK/trace.txt" || fail "no reading within 25 s of the server's continuing"
[ "$(said 'RecordingDevice=5 names no recording device (there is 1); recording from the default input')" -eq 1 ] ||
    fail "RecordingDevice=5 not said once"
[ "$(said 'AudioSampleRate=1 with AudioBitsPerSample=16 is not a format the recording device takes; recording at 22050 Hz 16-bit instead')" -eq 1 ] ||
    fail "AudioSampleRate=1 not said once"

# The server dies: the run goes back to changing designs on time (Refresh=2).
kill "$PA_PID"; wait "$PA_PID" 2>/dev/null; PA_PID=
sleep 1
[ "$(said 'sound input stopped: the sound server went away; drawing on')" -eq 1 ] || fail "no word of the server's end"
mark=$(wc -l <"$WORK/trace.txt")
sleep 5
designs=$(tail -n +"$mark" "$WORK/trace.txt" | grep -c '^design ')
[ "$designs" -ge 1 ] || fail "no design change by Refresh after the server died"
echo "after the server died: $designs designs in 5 s"

# A new server: recorded from within a retry or two.
start_pulse
mark=$(wc -l <"$WORK/trace.txt")
for _ in $(seq 250); do tail -n +"$mark" "$WORK/trace.txt" | grep -q '^reading ' && break; sleep 0.1; done
tail -n +"$mark" "$WORK/trace.txt" | grep -q '^reading ' || fail "no reading within 25 s of the new server"
[ "$(said 'AudioSampleRate=1')" -eq 1 ] || fail "the format was said again"
kill -STOP "$PA_PID"   # and now it hangs under the running saver
sleep 1
kill -TERM "$SAVER"
expect_exit_within 5000 "stopped server under the saver: SIGTERM"
kill -CONT "$PA_PID"

lines=$(wc -l <"$WORK/saver.log")
[ "$lines" -le 6 ] || fail "$lines lines on stderr"
echo "figures: stopped server first line ${STOPPED_FIRST} ms; silent server: key to end ${KEY_EXIT} ms, SIGTERM to end ${TERM_EXIT} ms"
echo "PASS"
