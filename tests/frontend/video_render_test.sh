#!/bin/bash
# Videos from --render: a generated song in, a video with its sound out,
# checked with ffprobe and ffmpeg (test only; the program uses FFmpeg's
# libraries). Lossless renders equal the PNG renders frame for frame; a
# FLAC song drives the same run as its WAV, an MP3 drives a run; bad input
# and interruptions leave nothing at the target.
#
# usage: video_render_test.sh PATH/TO/vortelle
# Exit 0 pass, 1 fail, 77 skipped (sox, ffmpeg or ImageMagick missing).
set -u
BIN=${1:?usage: $0 PATH/TO/vortelle}
for tool in sox ffprobe ffmpeg compare; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vortelle-video.XXXXXX")
RENDER=
trap '[ -n "$RENDER" ] && kill -KILL "$RENDER" 2>/dev/null; rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
# Audio stays off in the settings: --audio-file turns the sound mode on.
export VORTELLE_INI="$WORK/control.ini"
fail() { echo "FAIL: $*"; exit 1; }
probe() { ffprobe -v error -select_streams "$2" -show_entries "stream=$3" -of default=nw=1:nk=1 "$1"; }
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'; }
leftovers() { ls -A | grep -F "$1" | grep -v -x -F "$1"; }

# A song of 5 s: a beat (a low square every quarter second) and a melody.
sox -n -r 44100 -b 16 -c 2 beat.wav synth 0.25 square 55 fade 0 0.25 0.2 repeat 19
sox -n -r 44100 -b 16 -c 2 melody.wav synth 1.25 sine 440 : synth 1.25 sine 660 : synth 1.25 sine 550 : \
    synth 1.25 sine 880
sox -m beat.wav melody.wav -b 16 song.wav
sox song.wav song.flac
ffmpeg -v error -i song.wav -c:a libmp3lame -b:a 128k song.mp3
[ "$(soxi -s song.wav)" -eq 220500 ] || fail "the song is not 5 s long"

# 1. The default video: H.264 and AAC in MP4, 50 frames a second, the song's length.
"$BIN" --render song.mp4 --audio-file song.wav --size 320x240 --seed 2 >out.log 2>&1 ||
    fail "MP4 render: $(cat out.log)"
[ -s out.log ] && fail "a render to a file, not a terminal, printed: $(cat out.log)"
[ "$(probe song.mp4 v codec_name)" = h264 ] || fail "video codec $(probe song.mp4 v codec_name)"
[ "$(probe song.mp4 v width,height | tr '\n' x)" = 320x240x ] || fail "size $(probe song.mp4 v width,height)"
[ "$(probe song.mp4 v r_frame_rate)" = 50/1 ] || fail "frame rate $(probe song.mp4 v r_frame_rate)"
[ "$(probe song.mp4 v pix_fmt)" = yuv420p ] || fail "pixel format $(probe song.mp4 v pix_fmt)"
[ "$(probe song.mp4 v nb_frames)" -eq 250 ] || fail "$(probe song.mp4 v nb_frames) frames, expected 250"
[ "$(probe song.mp4 a codec_name)" = aac ] || fail "audio codec $(probe song.mp4 a codec_name)"
near "$(probe song.mp4 a duration)" 5 0.02 || fail "sound of $(probe song.mp4 a duration) s, expected 5 s"
[ "$(ffprobe -v error -show_entries stream=index -of csv=p=0 song.mp4 | wc -l)" -eq 2 ] || fail "not two streams"
# AAC is lossy: the decoded sound follows the song within a stated tolerance (RMS of the difference).
ffmpeg -v error -i song.mp4 -map 0:a -f wav -acodec pcm_s16le decoded.wav
diff_rms=$(sox -m -v 1 song.wav -v -1 decoded.wav -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
near "$diff_rms" 0 0.05 || fail "the AAC sound differs from the song by RMS $diff_rms"

# 2. Lossless: FFV1 and FLAC in MKV. Every frame is the PNG render at that
# tick, for both displays; the sound is the song's samples.
for display in palette truecolor; do
    "$BIN" --render "$display.mkv" --codec ffv1 --audio-codec flac --audio-file song.wav --display "$display" \
        --size 160x120 --seed 7 >out.log 2>&1 || fail "$display FFV1 render: $(cat out.log)"
    frames=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 \
        "$display.mkv")
    [ "$frames" -eq 250 ] || fail "$display: $frames frames, expected 250"
    for tick in 3 101 249; do
        ffmpeg -v error -y -i "$display.mkv" -vf "select=eq(n\\,$tick)" -frames:v 1 "v$tick.png"
        "$BIN" --render "p$tick.png" --ticks "$tick" --audio-file song.wav --display "$display" --size 160x120 \
            --seed 7 >out.log 2>&1 || fail "PNG render at $tick: $(cat out.log)"
        differing=$(compare -metric AE "v$tick.png" "p$tick.png" null: 2>&1)
        [ "$differing" = 0 ] || fail "$display: frame $tick differs from the PNG render in $differing pixels"
    done
    ffmpeg -v error -i "$display.mkv" -map 0:a -f s16le - | cmp -s - <(sox song.wav -t s16 -) ||
        fail "$display: the FLAC sound is not the song's samples"
done
# --fps: frame k at k/N seconds; 30 frames a second of 5 s.
"$BIN" --render fps.mkv --codec ffv1 --fps 30 --seconds 1 --size 64x48 --seed 7 >out.log 2>&1 ||
    fail "--fps render: $(cat out.log)"
[ "$(probe fps.mkv v r_frame_rate)" = 30/1 ] || fail "--fps 30 gave $(probe fps.mkv v r_frame_rate)"
[ "$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 fps.mkv)" -eq 30 ] ||
    fail "--fps 30 for 1 s is not 30 frames"
[ -z "$(probe fps.mkv a codec_name)" ] || fail "a video without --audio-file has a sound track"

# 3. FLAC decodes to the WAV's samples: the same trace. An MP3 drives a run too.
for song in song.wav song.flac song.mp3; do
    "$BIN" --render "$song.png" --trace "$song.trace" --audio-file "$song" --size 160x120 --seed 4 >out.log 2>&1 ||
        fail "render with $song: $(cat out.log)"
done
cmp -s song.wav.trace song.flac.trace || fail "FLAC and WAV give different traces"
readings=$(grep -c '^reading ' song.mp3.trace)
# 5 s at 22050 Hz (the settings' rate) in buffers of 512 frames: 215 readings.
[ "$readings" -ge 210 ] || fail "the MP3 gave $readings readings in 5 s"
"$BIN" --render mp3.webm --audio-file song.mp3 --size 160x120 --seed 4 --quiet >out.log 2>&1 ||
    fail "WebM render: $(cat out.log)"
[ "$(probe mp3.webm v codec_name)" = vp9 ] && [ "$(probe mp3.webm a codec_name)" = opus ] ||
    fail "WebM holds $(probe mp3.webm v codec_name) and $(probe mp3.webm a codec_name)"
# The MP3's own length, its encoder's padding included.
length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 mp3.webm)
mp3_length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 song.mp3)
near "$length" "$mp3_length" 0.04 || fail "the MP3 of $mp3_length s gave a video of $length s"

# 4. Bad input: a clear message, a non-zero status, nothing at the target.
echo "not a sound at all" >text.mp3
head -c 300 song.mp3 >truncated.mp3
sox -n -r 44100 -b 16 -c 2 empty.wav trim 0 0
mkdir locked
while IFS='|' read -r what expected says args; do
    target=$(echo "$args" | sed -n 's/.*--render \([^ ]*\).*/\1/p')
    case "$args" in *--size*) ;; *) args="$args --size 64x48" ;; esac
    # shellcheck disable=SC2086
    "$BIN" $args --seed 1 >out.log 2>&1
    status=$?
    [ "$status" -eq "$expected" ] || fail "$what: status $status, expected $expected: $(cat out.log)"
    grep -q "$says" out.log || fail "$what: no clear message: $(cat out.log)"
    [ -e "$target" ] && [ ! -c "$target" ] && fail "$what: $target was left behind"
    [ -n "$(leftovers "$(basename "$target")")" ] && fail "$what: a temporary was left behind"
done <<'EOF'
not audio|2|not a sound file|--render bad1.mp4 --audio-file text.mp3
a truncated MP3|2|cannot play audio file|--render bad2.mp4 --audio-file truncated.mp3
a song of 0 s|2|no sound|--render bad3.mp4 --audio-file empty.wav
an unknown extension|2|unknown extension|--render bad4.avi --seconds 1
an unknown codec|2|no video encoder named 'nosuch'|--render bad5.mp4 --codec nosuch --seconds 1
an unknown sound codec|2|no audio encoder named 'nosuch'|--render bad6.mkv --audio-codec nosuch --audio-file song.wav
a codec the container cannot hold|2|cannot hold ffv1|--render bad7.mp4 --codec ffv1 --seconds 1
an odd size for 4:2:0|2|divisible by 2x2|--render bad8.mp4 --seconds 1 --size 63x47
a missing directory|1|No such file or directory|--render missing/bad9.mp4 --seconds 1
a video option for a PNG|2|only applies to a video|--render bad10.png --fps 25 --seconds 1
EOF
# A full disk: the video goes through a link to /dev/full.
ln -s /dev/full full.mp4
"$BIN" --render full.mp4 --seconds 1 --size 64x48 >out.log 2>&1
status=$?
[ "$status" -eq 1 ] || fail "a full disk: status $status"
grep -q "No space left on device" out.log || fail "a full disk: $(cat out.log)"
[ -c /dev/full ] || fail "/dev/full is no longer a device"

# 5. SIGINT and SIGTERM stop a render: status 1, a message, the old file kept.
# With job control on, a job started with & keeps SIGINT (it is not ignored).
set -m
for signal in INT TERM; do
    echo "old" >long.mp4
    "$BIN" --render long.mp4 --seconds 60 --size 640x480 --seed 1 >out.log 2>&1 &
    RENDER=$!
    for _ in $(seq 1 100); do [ -n "$(leftovers long.mp4)" ] && break; sleep 0.1; done
    sleep 0.5
    kill -"$signal" "$RENDER"
    wait "$RENDER"
    status=$?
    RENDER=
    [ "$status" -eq 1 ] || fail "SIG$signal: status $status"
    grep -q "stopped by SIG$signal; nothing written to 'long.mp4'" out.log || fail "SIG$signal: $(cat out.log)"
    [ "$(cat long.mp4)" = old ] || fail "SIG$signal: the existing long.mp4 was changed"
    [ -z "$(leftovers long.mp4)" ] || fail "SIG$signal: left $(leftovers long.mp4)"
done
set +m

# 6. The progress line: on a terminal only, and not with --quiet.
if command -v script >/dev/null 2>&1; then
    script -qec "'$BIN' --render tty.mp4 --seconds 1 --size 64x48" /dev/null >tty.log 2>&1 || fail "render on a terminal"
    grep -q "rendering: 100%  50/50 frames" tty.log || fail "no progress on a terminal: $(cat tty.log)"
    script -qec "'$BIN' --render tty.mp4 --seconds 1 --size 64x48 --quiet" /dev/null >tty.log 2>&1 ||
        fail "quiet render on a terminal"
    grep -q "rendering" tty.log && fail "--quiet showed progress"
fi
echo "PASS"
