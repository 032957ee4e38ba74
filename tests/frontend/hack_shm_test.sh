#!/bin/bash
# The hack host's two ways of sending frames show the same picture: images in
# memory shared with the X server (MIT-SHM) where the server can attach it,
# plain images where it cannot (the extension turned off, a client over TCP).
# Each --root run on Xvfb is ended with SIGTERM after about a second; the root
# window must then equal the headless render of as many drawing ticks, pixel
# for pixel (a 16-bit screen in the 5-6-5 bits it keeps). The width is odd, so
# a 16-bit row is padded. While a hack runs it holds one segment, and none is
# left behind when it ends, even by SIGKILL.
#
# usage: hack_shm_test.sh PATH/TO/vortelle
# Exit 0 pass, 1 fail, 77 skipped (tools not installed).
set -u

BIN=${1:?usage: $0 PATH/TO/vortelle}
for tool in Xvfb xdotool import convert perl; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -r /proc/sysvipc/shm ] || { echo "SKIP: no /proc/sysvipc/shm to list shared memory"; exit 77; }

# shellcheck source=../lib/xvfb.sh
. "$(dirname "$0")/../lib/xvfb.sh"
scratch_dir vortelle-hack-shm
unset WAYLAND_DISPLAY QT_QPA_PLATFORM XSCREENSAVER_WINDOW
SIZE=321x241

# Shared-memory segments that process $1 created and that still exist.
segments_of() { awk -v pid="$1" 'NR > 1 && $5 == pid' /proc/sysvipc/shm | wc -l; }

# differing A.png B.png MASK: pixels of the two that differ in the bits MASK
# keeps of each of red, green and blue (e.g. f8fcf8).
differing() {
    { convert "$1" -depth 8 rgb:"$WORK/a.rgb" && convert "$2" -depth 8 rgb:"$WORK/b.rgb"; } ||
        fail "cannot read $1 or $2"
    perl -e 'local $/; my ($fa, $fb, $mask) = @ARGV;
             open(my $a, "<", $fa) or die; open(my $b, "<", $fb) or die;
             my ($x, $y) = (scalar <$a>, scalar <$b>);
             die "sizes differ\n" if length($x) != length($y);
             my $m = pack("H6", $mask) x (length($x) / 3);
             print scalar(grep { $_ ne "\0\0\0" } unpack("(a3)*", ($x & $m) ^ ($y & $m))), "\n"' \
        "$WORK/a.rgb" "$WORK/b.rgb" "$3"
}

stop_xvfb() { kill "$XVFB_PID" && wait "$XVFB_PID" 2>/dev/null; XVFB_PID=; }

# depth, how the hack reaches the server, the path it must take, Xvfb's extra arguments
while read -r depth via path xvfb_args; do
    what="depth $depth over $via${xvfb_args:+ ($xvfb_args)}"
    # shellcheck disable=SC2086
    start_xvfb "${SIZE}x$depth" $xvfb_args
    target=$DISPLAY
    [ "$via" = tcp ] && target="127.0.0.1$DISPLAY"
    DISPLAY=$target "$BIN" --root --seed 31 --verbose >"$WORK/saver.log" 2>&1 &
    SAVER=$!
    sleep 1.2
    if [ "$path" = shared-memory ]; then want=1; else want=0; fi
    # A loaded machine may take a while to connect.
    for _ in $(seq 100); do
        running "$SAVER" || fail "$what: the hack ended by itself"
        [ "$(segments_of "$SAVER")" -eq "$want" ] && grep -q "present" "$WORK/saver.log" && break
        sleep 0.05
    done
    held=$(segments_of "$SAVER")
    [ "$held" -eq "$want" ] || fail "$what: the hack holds $held shared-memory segments, not $want"
    kill -TERM "$SAVER"
    wait "$SAVER"
    status=$?
    [ "$status" -eq 0 ] || fail "$what: exit status $status after SIGTERM"
    [ "$(segments_of "$SAVER")" -eq 0 ] || fail "$what: a segment outlived the hack"
    grep -q "^vortelle: $path present" "$WORK/saver.log" || fail "$what: not the $path path"
    # The path, the bytes and the ticks: nothing else, however it went.
    [ "$(wc -l <"$WORK/saver.log")" -eq 3 ] || fail "$what: unexpected output"
    ticks=$(sed -n 's/^vortelle: ended after \([0-9]*\) drawing ticks$/\1/p' "$WORK/saver.log")
    [ "${ticks:-0}" -ge 10 ] || fail "$what: only '${ticks}' ticks drawn"
    SAVER=
    import -window root "$WORK/shot.png" || fail "$what: screenshot failed"
    "$BIN" --render "$WORK/ref.png" --ticks "$ticks" --seed 31 --size "$SIZE" >/dev/null 2>&1 ||
        fail "$what: the reference render failed"
    colours=$(convert "$WORK/ref.png" -format '%k' info:)
    [ "$colours" -gt 10 ] || fail "$what: the reference has only $colours colours"
    mask=ffffff
    [ "$depth" = 16 ] && mask=f8fcf8
    n=$(differing "$WORK/shot.png" "$WORK/ref.png" "$mask")
    if [ "$n" != 0 ]; then
        [ -n "${KEEP_SHOTS:-}" ] && cp "$WORK"/*.png "$KEEP_SHOTS"/
        fail "$what: $n pixels differ from the render of $ticks ticks"
    fi
    echo "ok: $what: $path present, $ticks ticks, the same picture as the render ($colours colours)"
    stop_xvfb
done <<'CASES'
24 unix shared-memory
24 unix plain-image -extension MIT-SHM
24 tcp  plain-image -listen tcp -ac
16 unix shared-memory
CASES

# Killed outright, the hack cannot tidy up: the segment goes with the last
# process that maps it, the X server's as it drops the connection.
start_xvfb "$SIZE"
start_saver --root --seed 32
for _ in $(seq 100); do
    [ "$(segments_of "$SAVER")" -eq 1 ] && break
    sleep 0.05
done
[ "$(segments_of "$SAVER")" -eq 1 ] || fail "the hack holds no shared-memory segment"
kill -KILL "$SAVER"
wait "$SAVER" 2>/dev/null
for _ in $(seq 50); do
    [ "$(segments_of "$SAVER")" -eq 0 ] && break
    sleep 0.02
done
[ "$(segments_of "$SAVER")" -eq 0 ] || fail "SIGKILL left the hack's segment behind"
SAVER=
echo "ok: SIGKILL leaves no shared memory behind"
echo "PASS"
exit 0
