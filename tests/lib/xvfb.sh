# Shared by the script tests that need an X server of their own. Source it
# after defining WORK (a scratch directory) and fail (prints and exits).

# start_xvfb WxH: starts Xvfb on a display it picks itself (written to fd 3),
# waits until the server answers, exports DISPLAY and sets XVFB_PID.
start_xvfb() {
    # -noreset: the check below is a client too, and a server that resets when
    # its last client leaves can lose what the next one set up meanwhile.
    Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp -noreset 3>"$WORK/display" 2>"$WORK/xvfb.log" &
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

# running PID: the process exists and is not a zombie.
running() {
    local state
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ]
}
