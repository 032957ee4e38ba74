#!/bin/bash
# A render's output files under hostile conditions: killed renders leave an
# existing PNG and trace as they were, a full device reports the system's
# reason and is left alone, links are written through, and paths that name
# the same file for two purposes are refused.
#
# usage: output_files_test.sh PATH/TO/vortelle
# Exit 0 pass, 1 fail.
set -u

BIN=${1:?usage: $0 PATH/TO/vortelle}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vortelle-outputs.XXXXXX")
RENDER=
cleanup() {
    [ -n "$RENDER" ] && kill -KILL "$RENDER" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK" || exit 1
# A settings file of the test's own, never the user's.
export VORTELLE_INI="$WORK/control.ini"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

fail() {
    echo "FAIL: $*"
    [ -s err.txt ] && { echo "--- stderr"; cat err.txt; }
    exit 1
}

# Runs vortelle; sets STATUS, stderr in err.txt.
run() {
    "$BIN" "$@" </dev/null >/dev/null 2>err.txt
    STATUS=$?
}

temporaries() { find . -maxdepth 2 -name '*.tmp.*' | wc -l; }

# ---------------------------------------------------------------------------
# 1. A render killed at any point leaves the existing PNG and trace intact.
run --render frame.png --size 64x48 --ticks 50 --seed 1 --trace trace.txt
[ "$STATUS" -eq 0 ] || fail "first render: status $STATUS"
cp frame.png frame.ref
cp trace.txt trace.ref
[ -s frame.ref ] && [ -s trace.ref ] || fail "the first render wrote nothing"

# Each file is afterwards either what it was or the killed render's whole
# output, never a part of it.
finished=0
for round in $(seq 20); do
    args=(--size 640x480 --ticks $(( 100 + RANDOM % 900 )) --seed "$round")
    "$BIN" --render frame.png --trace trace.txt "${args[@]}" </dev/null >/dev/null 2>/dev/null &
    RENDER=$!
    sleep "0.$(( RANDOM % 6 ))$(( RANDOM % 10 ))"
    kill -KILL "$RENDER" 2>/dev/null
    wait "$RENDER" 2>/dev/null
    RENDER=
    if ! cmp -s frame.png frame.ref || ! cmp -s trace.txt trace.ref; then
        run --render whole.png --trace whole.txt "${args[@]}"
        for pair in frame.png:whole.png trace.txt:whole.txt; do
            file=${pair%%:*} ref=${file%.*}.ref
            cmp -s "$file" "$ref" || cmp -s "$file" "${pair#*:}" ||
                fail "round $round: $file is neither the old file nor the new one (${args[*]})"
            cp "$file" "$ref"
        done
        finished=$((finished + 1))
    fi
done
left=$(temporaries)
echo "ok: 20 renders killed with SIGKILL ($finished finished first): no file cut short"
# The next render removes what the killed ones left, and nothing else.
touch frame.png.tmp.notes
run --render frame.png --trace trace.txt --size 64x48 --ticks 50 --seed 1
[ "$STATUS" -eq 0 ] || fail "render after the kills: status $STATUS"
[ "$(temporaries)" -eq 1 ] || fail "$(temporaries) temporaries remain of $left after the next render"
[ -e frame.png.tmp.notes ] || fail "a file that is no temporary of ours was removed"
echo "ok: the next render removed the $left temporaries the killed renders left"
rm frame.png.tmp.notes
cp frame.png frame.ref

# A terminating signal also removes the temporaries this run made.
for signal in TERM INT HUP; do
    # Started with the signal's default handling, as from an interactive shell.
    env --default-signal="$signal" "$BIN" --render frame.png --size 1920x1080 --ticks 4000 --seed 3 \
        --trace trace.txt </dev/null >/dev/null 2>/dev/null &
    RENDER=$!
    # A loaded machine can take a while to start the render: wait up to 10 s.
    for _ in $(seq 500); do [ "$(temporaries)" -eq 2 ] && break; sleep 0.02; done
    [ "$(temporaries)" -eq 2 ] || fail "SIG$signal: the render made no temporaries beside its outputs"
    kill -"$signal" "$RENDER"
    { wait "$RENDER"; STATUS=$?; } 2>/dev/null  # without the shell's "Hangup" notice
    RENDER=
    [ "$STATUS" -ge 128 ] || fail "SIG$signal: status $STATUS, expected death by the signal"
    [ "$(temporaries)" -eq 0 ] || fail "SIG$signal left $(temporaries) temporaries"
    cmp -s frame.png frame.ref || fail "SIG$signal changed the existing PNG"
done
echo "ok: SIGTERM, SIGINT and SIGHUP end a render without leftovers"

# A render that completes replaces the file, keeping its permissions.
chmod 640 frame.png
run --render frame.png --size 64x48 --ticks 50 --seed 2
[ "$STATUS" -eq 0 ] || fail "second render: status $STATUS"
cmp -s frame.png frame.ref && fail "a completed render did not replace the PNG"
[ "$(stat -c %a frame.png)" = 640 ] || fail "permissions became $(stat -c %a frame.png), expected 640"
[ "$(temporaries)" -eq 0 ] || fail "a completed render left temporaries"

# A link is written through to its file, and stays a link.
mkdir sub
cp frame.ref sub/real.png
ln -s sub/real.png link.png
run --render link.png --size 64x48 --ticks 50 --seed 5
[ "$STATUS" -eq 0 ] || fail "render through a link: status $STATUS"
[ -L link.png ] || fail "the link was replaced by a file"
run --render plain.png --size 64x48 --ticks 50 --seed 5
cmp -s sub/real.png plain.png || fail "the file behind the link was not written"
echo "ok: completed renders replace the file, keep its mode and write through links"

# ---------------------------------------------------------------------------
# 2. A device that is full: the system's reason, and the device stays.
if [ -c /dev/full ] && [ -w /dev/full ]; then
    for args in "--render /dev/full" "--render full.png --trace /dev/full"; do
        # shellcheck disable=SC2086
        run $args --size 64x48 --ticks 50 --seed 1
        [ "$STATUS" -eq 1 ] || fail "$args: status $STATUS, expected 1"
        grep -q "No space left on device" err.txt || fail "$args: the message does not give the reason"
        [ -c /dev/full ] || fail "$args: /dev/full is no longer a device"
    done
    [ -e full.png ] && fail "a render whose trace failed still wrote its PNG"
    [ "$(temporaries)" -eq 0 ] || fail "a failed render left temporaries"
    echo "ok: /dev/full reports 'No space left on device' and is left alone"
else
    echo "skipped: /dev/full is not a writable device here"
fi

# A missing directory names the file and the reason.
run --render missing/frame.png --ticks 5
[ "$STATUS" -eq 1 ] && grep -q "missing/frame.png': No such file or directory" err.txt ||
    fail "missing directory: status $STATUS"

# ---------------------------------------------------------------------------
# 3. Two purposes, one file: refused before anything is written.
cp frame.ref same.png
ln same.png hard.png
ln -s same.png soft.png
mkdir -p d
printf '[ScreenSaver.Vortel]\nSpeed=100\n' > settings.ini
cp settings.ini settings.ref
while IFS='|' read -r what args; do
    # shellcheck disable=SC2086
    run $args --size 64x48 --ticks 5 --seed 1
    [ "$STATUS" -eq 2 ] || fail "$what: status $STATUS, expected 2"
    grep -q "name the same file" err.txt || fail "$what: no clear message"
    cmp -s same.png frame.ref || fail "$what: same.png was changed"
    cmp -s settings.ini settings.ref || fail "$what: settings.ini was changed"
    [ -e new.png ] && fail "$what: new.png was written"
done <<'EOF'
PNG and trace|--render same.png --trace same.png
PNG and trace by a hard link|--render same.png --trace hard.png
PNG and trace by a symbolic link|--render soft.png --trace same.png
PNG and trace by another spelling|--render d/../same.png --trace ./same.png
PNG and trace, a new file|--render new.png --trace new.png
settings and PNG|--ini same.png --render same.png
settings and PNG, a new file|--ini new.png --render ./new.png
settings and trace|--ini settings.ini --render out.png --trace settings.ini
EOF
VORTELLE_INI="$WORK/settings.ini" run --render settings.ini --ticks 5
[ "$STATUS" -eq 2 ] || fail "VORTELLE_INI and --render: status $STATUS"
cmp -s settings.ini settings.ref || fail "the settings file named by VORTELLE_INI was changed"
# A character device may take both outputs.
run --render /dev/null --trace /dev/null --size 64x48 --ticks 5
[ "$STATUS" -eq 0 ] || fail "/dev/null for both: status $STATUS"
echo "ok: one file for two purposes is refused with status 2"

echo "PASS"
exit 0
