#!/usr/bin/env bash
# SIGTERM and SIGINT close the real panel the way closing its window does: it ends with status 0
# and leaves no process of its PostgreSQL server behind.
set -euo pipefail
bin=$1
work=$(mktemp -d)
panel=
trap '[ -n "$panel" ] && kill -KILL "$panel" 2>/dev/null; rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
data=$(readlink -f "$bin/runtime/postgres/data" || true)
fail() { echo "FAIL: $*"; exit 1; }

# Processes running inside the panel's data folder: the server and its helpers.
server_processes() {
    [ -n "$data" ] || return 0
    for d in /proc/[0-9]*; do
        [ "$(readlink "$d/cwd" 2>/dev/null)" = "$data" ] && echo "${d#/proc/}"
    done
    return 0
}

for signal in TERM INT; do
    "$bin/brevant-panel" --central-url http://127.0.0.1:9 >"$work/panel.out" 2>&1 &
    panel=$!
    sleep 3
    kill -0 "$panel" 2>/dev/null || { cat "$work/panel.out"; fail "the panel did not start"; }
    kill -"$signal" "$panel"
    for _ in $(seq 200); do
        kill -0 "$panel" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$panel" 2>/dev/null && fail "SIG$signal: the panel still runs after 20 s"
    status=0
    wait "$panel" || status=$?
    panel=
    [ "$status" = 0 ] || { cat "$work/panel.out"; fail "SIG$signal: exit status $status"; }
    [ -z "$(server_processes)" ] || fail "SIG$signal: a server process outlived the panel"
done
echo "panel close: ok"
