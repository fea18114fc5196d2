#!/usr/bin/env bash
# SIGTERM and SIGINT close the real panel the way closing its window does: with its dashboard
# shown and its PostgreSQL server serving, the panel ends with status 0 within 5 seconds and
# leaves no process of that server behind.
set -euo pipefail
bin=$1
work=$(mktemp -d)
panel=
trap '[ -n "$panel" ] && kill -TERM "$panel" 2>/dev/null && sleep 6; [ -n "$panel" ] && kill -KILL "$panel" 2>/dev/null; rm -rf "$work"' EXIT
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

for signal in TERM INT; do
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
echo "panel close: ok"
