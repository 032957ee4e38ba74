#!/bin/bash
# Live capture: the saver under Xvfb with Audio on starts before any sound
# server and says so; a PulseAudio server of the test's own then starts with
# a null sink, and within a retry the saver listens to the sink's monitor.
# Tones played into the sink show in its trace: readings arriving, a design
# starting on the burst after the silence, and the line length following the
# low bands. The server then stops under the running saver, which draws on
# and still ends promptly. Also measures the delay from a buffer's arrival to
# its reading (pulse_delay_probe).
#
# usage: live_capture_test.sh PATH/TO/vortelle PATH/TO/pulse_delay_probe
# Exit 0 pass, 1 fail, 77 skipped (tools not installed).
set -u
BIN=${1:?usage: $0 PATH/TO/vortelle PATH/TO/pulse_delay_probe}
PROBE=${2:?usage: $0 PATH/TO/vortelle PATH/TO/pulse_delay_probe}
for tool in pulseaudio pactl paplay sox Xvfb; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"; exit 77; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vortelle-live.XXXXXX")
mkdir -m 700 "$WORK/runtime" "$WORK/home"
# The server and its clients find each other here, never in the user's session.
export XDG_RUNTIME_DIR="$WORK/runtime" HOME="$WORK/home" VORTELLE_INI="$WORK/control.ini"
unset PULSE_SERVER WAYLAND_DISPLAY QT_QPA_PLATFORM
PULSE_PID= XVFB_PID= SAVER= PLAYER=
stop() {  # stop one process the test started, by its id
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null
    for _ in $(seq 30); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
    kill -KILL "$1" 2>/dev/null
}
cleanup() {
    stop "$PLAYER"; stop "$SAVER"; stop "$PULSE_PID"; stop "$XVFB_PID"
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    for log in saver pulse play; do
        [ -s "$WORK/$log.log" ] && { echo "--- $log"; tail -20 "$WORK/$log.log"; }
    done
    exit 1
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# --- The saver under Xvfb.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || fail "Xvfb did not report a display"
export DISPLAY=":$(head -n1 "$WORK/display")"

cat >"$VORTELLE_INI" <<'INI'
[ScreenSaver.Vortel]
Audio=1
RecordingDevice=65535
Symmetry=4
Depth=1
Reflections=0
Floating=0
Migrating=0
Cheese=0
LineSize=100
INI
# The saver starts before the server: it says so, draws, and tries again.
"$BIN" --window 640x480 --seed 3 --trace "$WORK/trace.txt" >"$WORK/saver.log" 2>&1 &
SAVER=$!
STARTED=$(now_ms)
for _ in $(seq 50); do grep -q 'cannot reach a sound server' "$WORK/saver.log" && break; sleep 0.1; done
grep -q 'cannot reach a sound server' "$WORK/saver.log" || fail "no word of the missing sound server"


# --- The sound server.
pulseaudio -D --system=false --exit-idle-time=-1 --disallow-exit -n --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=vsink" >"$WORK/pulse.log" 2>&1 || fail "pulseaudio did not start"
for _ in $(seq 50); do [ -s "$XDG_RUNTIME_DIR/pulse/pid" ] && break; sleep 0.1; done
PULSE_PID=$(cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null)
[ -n "$PULSE_PID" ] || fail "pulseaudio wrote no pid file"
pactl set-default-source vsink.monitor || fail "pactl cannot reach the server"

# --- The sound: silence, a burst, a pause, a low tone, a middle tone, a sweep.
sox -n -r 44100 -b 16 -c 2 "$WORK/script.wav" \
    synth 2 sine 440 vol 0 : synth 0.5 square 1400 vol 0.5 : synth 1.5 sine 440 vol 0 : \
    synth 3 square 172 vol 0.4 : synth 4 square 689 vol 0.4 : synth 3 sine 100:5000 vol 0.4 : synth 2 sine 440 vol 0 ||
    fail "sox cannot make the tones"

# --- The delay from a buffer's arrival to its reading, with a stream playing
# (silence: the saver may already listen, and only the script's burst may
# start its design).
sox -n -r 44100 -b 16 -c 2 "$WORK/quiet.wav" synth 6 sine 440 vol 0 || fail "sox cannot make silence"
paplay --latency-msec=50 --device=vsink "$WORK/quiet.wav" >"$WORK/play.log" 2>&1 &
PLAYER=$!
sleep 1  # past the idle sink's long first latency
"$PROBE" 4 >"$WORK/probe.log" 2>&1
probe=$?
stop "$PLAYER"; PLAYER=
cat "$WORK/probe.log"
[ $probe -eq 0 ] || fail "delay probe: $(cat "$WORK/probe.log")"

# Within a retry (every 10 s) of the server's start the saver listens.
for _ in $(seq 250); do grep -q '^reading ' "$WORK/trace.txt" 2>/dev/null && break; sleep 0.1; done
grep -q '^reading ' "$WORK/trace.txt" 2>/dev/null || fail "no reading within 25 s of the server's start"
echo "first reading $(( $(now_ms) - STARTED )) ms after the saver started"
grep -q 'reached the sound server' "$WORK/saver.log" || fail "no word of the server's return"

paplay --latency-msec=50 --device=vsink "$WORK/script.wav" >"$WORK/play.log" 2>&1
PLAYER=
sleep 0.5

# --- The server goes away under the saver: drawing goes on, the end is prompt.
stop "$PULSE_PID"; PULSE_PID=
sleep 1
kill -0 "$SAVER" 2>/dev/null || fail "the saver ended when the sound server stopped"
lines_before=$(grep -c '^line ' "$WORK/trace.txt")
sleep 1
kill -0 "$SAVER" 2>/dev/null || fail "the saver ended after the sound server stopped"
start=$(now_ms)
kill -TERM "$SAVER"
while kill -0 "$SAVER" 2>/dev/null; do
    [ $(( $(now_ms) - start )) -gt 3000 ] && fail "the saver did not end within 3 s of SIGTERM"
    sleep 0.05
done
wait "$SAVER"; status=$?; SAVER=
[ $status -eq 0 ] || fail "the saver exited with $status"
echo "saver ended $(( $(now_ms) - start )) ms after SIGTERM"
lines_after=$(grep -c '^line ' "$WORK/trace.txt")
[ "$lines_after" -gt "$lines_before" ] || fail "no drawing after the sound server stopped"

# --- The trace: readings, the burst's design, and line length from the low bands.
awk '
    function mean(from, to,   s, c, i) { s = 0; c = 0; for (i = from; i < to; i++) { s += sum[i]; c += count[i] } return c ? s / c : 0 }
    { tag = $1 }
    tag == "reading" { n++; if (!burst && $2 > 800) burst = n }
    tag == "design" && prev == "reading" { designAt[++designs] = n }
    tag == "line" {
        best = 0
        for (a = 2; a < NF; a += 2) for (b = a + 2; b < NF; b += 2) {
            d = sqrt(($a - $b) ^ 2 + ($(a + 1) - $(b + 1)) ^ 2); if (d > best) best = d
        }
        sum[n] += best; count[n]++
    }
    { prev = tag }
    END {
        per = 1000 * 512 / 22050   # ms of sound per reading
        if (n < 400) { print "FAIL: only " n " readings"; exit 1 }
        if (!burst) { print "FAIL: no loud reading"; exit 1 }
        found = 0
        for (i = 1; i <= designs; i++) if (designAt[i] >= burst && designAt[i] <= burst + 2) found = 1
        if (!found) { print "FAIL: no design on the burst at reading " burst; exit 1 }
        # The low tone starts 2 s after the burst, the middle one 3 s later.
        low = mean(burst + int(4000 / per), burst + int(5000 / per))
        middle = mean(burst + int(8500 / per), burst + int(9000 / per))
        printf "readings %d, burst at reading %d, designs on sound %d, line size low %.1f, middle %.1f\n", n, burst, designs, low, middle
        if (!(low > 100 && middle < low / 3)) { print "FAIL: the line length does not follow the low bands"; exit 1 }
    }' "$WORK/trace.txt" || fail "trace checks"
echo "PASS"
