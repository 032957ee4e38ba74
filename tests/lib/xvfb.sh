# Shared by the scripts that run the saver in an X server of their own.
# Source it, then call scratch_dir (or define WORK) before start_xvfb; the
# saver helpers run $BIN.

# scratch_dir NAME: a scratch directory WORK holding a settings file of the
# run's own (VORTELLE_INI, never the user's), and an exit trap, end_scratch,
# that ends the saver (SAVER) and the X server (XVFB_PID) and removes WORK.
scratch_dir() {
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    export VORTELLE_INI="$WORK/control.ini"
    XVFB_PID=
    SAVER=
    trap end_scratch EXIT
}
end_scratch() {
    [ -n "$SAVER" ] && kill -KILL "$SAVER" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    rm -rf "$WORK"
}

# fail MESSAGE: says what failed, with the saver's output (WORK/saver.log),
# and exits 1. A script may define its own after sourcing this.
fail() {
    echo "FAIL: $*"
    [ -s "$WORK/saver.log" ] && { echo "--- saver output"; cat "$WORK/saver.log"; }
    exit 1
}

# start_xvfb WxH[xDEPTH] [XVFB ARGUMENTS...]: starts Xvfb (24 bits deep unless
# given) on a display it picks itself (written to fd 3), waits until the
# server answers, exports DISPLAY and sets XVFB_PID.
start_xvfb() {
    local screen=$1
    shift
    case "$screen" in *x*x*) ;; *) screen="${screen}x24" ;; esac
    # -noreset: the check below is a client too, and a server that resets when
    # its last client leaves can lose what the next one set up meanwhile.
    # -ardelay: on a loaded machine xdotool can hold a key past the usual
    # 660 ms, and an autorepeat would type a letter twice into a password.
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset -ardelay 60000 "$@" \
        3>"$WORK/display" 2>"$WORK/xvfb.log" &
    XVFB_PID=$!
    for _ in $(seq 100); do
        [ -s "$WORK/display" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || { cat "$WORK/xvfb.log"; fail "Xvfb did not start"; }
        sleep 0.1
    done
    [ -s "$WORK/display" ] || fail "Xvfb did not report a display"
    export DISPLAY=":$(head -n1 "$WORK/display")"
    for _ in $(seq 50); do
        xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "X server $DISPLAY does not answer"
}

# saver_display WxH: start_xvfb, and the saver's toolkit talks to that server
# alone (no Wayland, no forced platform, a runtime directory inside WORK).
saver_display() {
    start_xvfb "$1"
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM
    export XDG_RUNTIME_DIR="$WORK/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
}

# running PID: the process exists and is not a zombie.
running() {
    local state
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ]
}

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# start_saver ARGS...: the program ($BIN) in the background, its output in
# WORK/saver.log, its PID in SAVER.
start_saver() {
    "$BIN" "$@" >"$WORK/saver.log" 2>&1 &
    SAVER=$!
}

# expect_exit_within MS WHAT: waits up to MS ms for the saver to end, with
# status 0; sets STATUS and ELAPSED.
expect_exit_within() {
    local limit=$1 what=$2 start
    start=$(now_ms)
    while running "$SAVER"; do
        ELAPSED=$(( $(now_ms) - start ))
        [ "$ELAPSED" -gt "$limit" ] && fail "$what: still running after ${limit} ms"
        sleep 0.02
    done
    wait "$SAVER"
    STATUS=$?
    ELAPSED=$(( $(now_ms) - start ))
    SAVER=
    [ "$STATUS" -eq 0 ] || fail "$what: exit status $STATUS"
    echo "ok: $what (ended after ${ELAPSED} ms, status 0)"
}
