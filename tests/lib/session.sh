# Shared by the scripts that run the saver and the idle watcher in a desktop
# session of their own: a headless sway, KWin or mutter, or Xvfb. Source
# tests/lib/xvfb.sh first (fail, running, now_ms, start_xvfb).
#
# Compositors refuse to run as root, so as root everything of the session
# runs as nobody (setpriv: the PID started is the program's own), with a home
# and a runtime directory inside WORK and the programs copied there (the
# build tree may lie where nobody may not enter).

# session_dir NAME PROGRAM...: WORK with home/, rt/ and bin/ holding copies of
# the programs; an exit trap (end_session) ends what session_start started.
session_dir() {
    local name=$1
    shift
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX")
    chmod 755 "$WORK"
    mkdir -p "$WORK/home" "$WORK/rt" "$WORK/bin"
    chmod 700 "$WORK/rt"
    [ "$(id -u)" -eq 0 ] && chown nobody "$WORK/home" "$WORK/rt"
    local program
    for program in "$@"; do
        cp "$program" "$WORK/bin/" && chmod 755 "$WORK/bin/$(basename "$program")" || fail "copying $program"
    done
    SESSION_PIDS=()
    XVFB_PID=
    trap end_session EXIT
}

# Everything started in the session, newest first, then the X server; WORK removed.
end_session() {
    local i pid
    for (( i=${#SESSION_PIDS[@]}-1; i>=0; i-- )); do
        pid=${SESSION_PIDS[$i]}
        kill -TERM "$pid" 2>/dev/null
    done
    for pid in "${SESSION_PIDS[@]}"; do
        for _ in $(seq 30); do running "$pid" || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    rm -rf "$WORK"
}

# user_command COMMAND...: USER_COMMAND, the command as the session's user
# with the session's environment only (the settings file in its home).
user_command() {
    local env=(HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/rt" PATH=/usr/bin:/bin LANG=C.UTF-8
               VORTELLE_INI="$WORK/home/control.ini")
    [ -n "${WAYLAND_DISPLAY:-}" ] && env+=(WAYLAND_DISPLAY="$WAYLAND_DISPLAY" QT_QPA_PLATFORM=wayland)
    [ -n "${SWAYSOCK:-}" ] && env+=(SWAYSOCK="$SWAYSOCK")
    [ -n "${DISPLAY:-}" ] && env+=(DISPLAY="$DISPLAY")
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && env+=(DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS")
    USER_COMMAND=(env -i "${env[@]}" "$@")
    [ "$(id -u)" -eq 0 ] && USER_COMMAND=(setpriv --reuid=nobody --regid=nogroup --clear-groups -- "${USER_COMMAND[@]}")
}
as_user() {
    user_command "$@"
    "${USER_COMMAND[@]}"
}

# session_start LOG COMMAND...: as_user in the background; STARTED is the
# command's own PID (setpriv and env replace themselves).
session_start() {
    local log=$1
    shift
    user_command "$@"
    "${USER_COMMAND[@]}" >"$log" 2>&1 &
    STARTED=$!
    SESSION_PIDS+=("$STARTED")
}

# wait_until MS WHAT COMMAND...: polls COMMAND every 50 ms until it succeeds;
# fails after MS ms. ELAPSED: how long it took.
wait_until() {
    local limit=$1 what=$2 start
    shift 2
    start=$(now_ms)
    until "$@"; do
        ELAPSED=$(( $(now_ms) - start ))
        [ "$ELAPSED" -gt "$limit" ] && fail "$what: not within ${limit} ms"
        sleep 0.05
    done
    ELAPSED=$(( $(now_ms) - start ))
}

# start_sway WxH: a headless sway (pixman, no input devices) with one output
# of that size; sets WAYLAND_DISPLAY, SWAYSOCK and SWAY_PID.
start_sway() {
    cat >"$WORK/sway.cfg" <<CFG
output HEADLESS-1 resolution $1 position 0 0
xwayland disable
CFG
    chmod 644 "$WORK/sway.cfg"
    session_start "$WORK/sway.log" env WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        sway -c "$WORK/sway.cfg"
    SWAY_PID=$STARTED
    wait_until 10000 "sway's sockets" sway_ready
    export WAYLAND_DISPLAY SWAYSOCK
}
sway_ready() {
    running "$SWAY_PID" || { cat "$WORK/sway.log"; fail "sway did not start"; }
    SWAYSOCK=$(ls "$WORK"/rt/sway-ipc.*.sock 2>/dev/null | head -n1)
    WAYLAND_DISPLAY=$(cd "$WORK/rt" && ls wayland-? 2>/dev/null | head -n1)
    [ -n "$SWAYSOCK" ] && [ -n "$WAYLAND_DISPLAY" ] && as_user swaymsg -t get_outputs >/dev/null 2>&1
}

# views PID: "OUTPUT FULLSCREEN X Y W H VISIBLE NAME" for each window of the process.
views() {
    as_user swaymsg -t get_tree -r | jq -r --argjson pid "$1" '
        .nodes[] | select(.type == "output") | .name as $out | .. | objects | select(.pid? == $pid)
        | "\($out) \(.fullscreen_mode) \(.rect.x) \(.rect.y) \(.rect.width) \(.rect.height) \(.visible) \(.name)"'
}
# output_rect NAME: "X Y W H" of a sway output.
output_rect() {
    as_user swaymsg -t get_outputs -r | jq -r --arg name "$1" \
        '.[] | select(.name == $name) | "\(.rect.x) \(.rect.y) \(.rect.width) \(.rect.height)"'
}

# key: one key press through a virtual keyboard. The pause lets the client
# bind the keyboard that the virtual one brings to a seat without any.
key() { as_user wtype -s 300 "${1:-a}"; }

# start_bus: a session bus of the session's own; sets DBUS_SESSION_BUS_ADDRESS.
start_bus() {
    session_start "$WORK/bus.log" dbus-daemon --session --nofork --nopidfile --address="unix:path=$WORK/rt/bus"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/rt/bus"
    wait_until 5000 "the session bus" bus_answers
}
bus_answers() { as_user busctl --user list >/dev/null 2>&1; }

# The watcher meets the end of what it watches: starts `vortelle --idle N`
# (logging to LOG), ends SERVER (a pid, called NAME in messages) and expects
# the watcher gone within MS milliseconds with status 1 and, when given, a
# line matching PATTERN in its log.
#   watcher_ends_with_server VORTELLE LOG N SERVER NAME MS [PATTERN]
watcher_ends_with_server() {
    local vortelle=$1 log=$2 delay=$3 server=$4 name=$5 ms=$6 pattern=${7:-}
    session_start "$log" "$vortelle" --idle "$delay"
    local watcher=$STARTED
    wait_until 5000 "the watcher to start again" grep -q "after $delay s of idle" "$log"
    kill -TERM "$server"
    wait_until "$ms" "the watcher to end with $name" eval "! running $watcher"
    local status=0
    wait "$watcher" || status=$?
    if [ "$status" -ne 1 ] || { [ -n "$pattern" ] && ! grep -q "$pattern" "$log"; }; then
        fail "$name gone: status $status, $(cat "$log")"
    fi
    echo "ok: $name went away: status 1 after ${ELAPSED} ms: $(tail -n1 "$log")"
}
