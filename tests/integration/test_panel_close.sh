#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP close the real panel the way closing its window does: with its
# dashboard shown and its PostgreSQL server serving, the panel ends with status 0 within 5 seconds
# and leaves no process of that server behind. A display that goes away under the panel ends it
# too, with a status other than 0, and its server is stopped all the same, also when it goes away
# during a close.
set -euo pipefail
bin=$1
work=$(mktemp -d)
panel=
display_pid=
trap '[ -n "$panel" ] && kill -TERM "$panel" 2>/dev/null && sleep 6; [ -n "$panel" ] && kill -KILL "$panel" 2>/dev/null; [ -n "$display_pid" ] && kill "$display_pid" 2>/dev/null; rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
export QT_LOGGING_RULES="brevant.supervisor.info=true"
data=$(readlink -f "$bin/runtime/postgres/data")
fail() { echo "FAIL: $*"; cat "$work/panel.out"; exit 1; }

# Processes running inside the panel's data folder: the server and its helpers.
server_processes() {
    for d in /proc/[0-9]*; do
        [ "$(readlink "$d/cwd" 2>/dev/null)" = "$data" ] && echo "${d#/proc/}"
    done
    return 0
}

# Setup done: the panel opens on its dashboard, which starts the server.
mkdir -p "$work/config/Brevant"
printf '[General]\nsetup_db_ready=true\nsetup_admin_created=true\n' >"$work/config/Brevant/Brevant MDM.conf"

for signal in TERM INT HUP; do
    [ -z "$(server_processes)" ] || fail "a server already runs on $data"
    "$bin/brevant-panel" --central-url http://127.0.0.1:9 >"$work/panel.out" 2>&1 &
    panel=$!
    for _ in $(seq 300); do
        grep -qx "brevant.supervisor: postgres running" "$work/panel.out" && break
        kill -0 "$panel" 2>/dev/null || fail "the panel ended"
        sleep 0.1
    done
    grep -qx "brevant.supervisor: postgres running" "$work/panel.out" || fail "the dashboard's server never served"
    [ -n "$(server_processes)" ] || fail "no server process while the panel reports one running"
    start=$(date +%s%N)
    kill -"$signal" "$panel"
    for _ in $(seq 60); do
        kill -0 "$panel" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$panel" 2>/dev/null && fail "SIG$signal: the panel still runs after 6 s"
    elapsed=$((($(date +%s%N) - start) / 1000000))
    echo "SIG$signal: the panel ended ${elapsed} ms after the signal"
    [ "$elapsed" -le 5500 ] || fail "SIG$signal: closing took ${elapsed} ms (more than 5 s)"
    status=0
    wait "$panel" || status=$?
    panel=
    [ "$status" = 0 ] || fail "SIG$signal: exit status $status"
    grep -qx "brevant.supervisor: postgres stopped" "$work/panel.out" || fail "SIG$signal: the server was not stopped"
    [ -z "$(server_processes)" ] || fail "SIG$signal: a server process outlived the panel"
done
# Starts an X server of its own and the panel on it, and waits until the panel's server serves.
display=:$((90 + RANDOM % 100))
panel_on_display() {
    [ -z "$(server_processes)" ] || fail "a server already runs on $data"
    Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    display_pid=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
    QT_QPA_PLATFORM=xcb DISPLAY=$display "$bin/brevant-panel" --central-url http://127.0.0.1:9 \
        >"$work/panel.out" 2>&1 &
    panel=$!
    for _ in $(seq 300); do
        grep -qx "brevant.supervisor: postgres running" "$work/panel.out" && break
        kill -0 "$panel" 2>/dev/null || fail "the panel ended on the display"
        sleep 0.1
    done
    grep -qx "brevant.supervisor: postgres running" "$work/panel.out" || fail "the server never served"
}

# Takes the X server away and waits up to 10 s for the panel to end; its exit status in `status`.
lose_display() {
    kill -KILL "$display_pid"
    wait "$display_pid" 2>/dev/null || true
    display_pid=
    for _ in $(seq 100); do
        kill -0 "$panel" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$panel" 2>/dev/null && fail "$1: the panel still runs 10 s after its display went away"
    status=0
    wait "$panel" || status=$?
    panel=
}

# The display lost: the X server the panel draws on goes away.
panel_on_display
lose_display "the display lost"
[ "$status" != 0 ] || fail "the display lost: exit status 0"
[ -z "$(server_processes)" ] || fail "the display lost: a server process outlived the panel"
echo "display lost: the panel ended with status $status, its server stopped"

# A close asked for and the display lost at the same moment (a logout takes both): the panel
# never crashes, whichever comes first, and its server is stopped.
for round in 1 2; do
    panel_on_display
    kill -TERM "$panel"
    lose_display "closed with the display lost"
    [ "$status" -le 1 ] || fail "closed with the display lost (round $round): exit status $status"
    [ -z "$(server_processes)" ] || fail "closed with the display lost: a server process outlived the panel"
done
echo "closed with the display lost: no crash in 2 rounds, the server stopped"
echo "panel close: ok"
