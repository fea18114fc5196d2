#!/usr/bin/env bash
# The real panel with setup done: its dashboard starts the PostgreSQL server beside the panel
# after its first frame, and when the panel is closed no process of that server is left.
set -euo pipefail
bin=$1
work=$(mktemp -d)
panel=
trap '[ -n "$panel" ] && kill -KILL "$panel" 2>/dev/null; rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
data=$(readlink -f "$bin/runtime/postgres/data")
fail() { echo "FAIL: $*"; exit 1; }

# Processes running inside the panel's data folder: the server and its helpers.
server_processes() {
    for d in /proc/[0-9]*; do
        [ "$(readlink "$d/cwd" 2>/dev/null)" = "$data" ] && echo "${d#/proc/}"
    done
    return 0
}

[ -z "$(server_processes)" ] || fail "a server already runs on $data"
mkdir -p "$work/config/Brevant"
printf '[General]\nsetup_db_ready=true\nsetup_admin_created=true\n' >"$work/config/Brevant/Brevant MDM.conf"

# Nothing answers on port 9: the boot-time update check fails at once, which changes nothing here.
"$bin/brevant-panel" --central-url http://127.0.0.1:9 >"$work/panel.out" 2>&1 &
panel=$!
for _ in $(seq 200); do
    [ -n "$(server_processes)" ] && break
    kill -0 "$panel" 2>/dev/null || { cat "$work/panel.out"; fail "the panel ended"; }
    sleep 0.1
done
[ -n "$(server_processes)" ] || { cat "$work/panel.out"; fail "the dashboard did not start the server"; }

kill -TERM "$panel"
for _ in $(seq 200); do
    kill -0 "$panel" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$panel" 2>/dev/null && fail "the panel still runs 20 s after it was asked to close"
status=0
wait "$panel" || status=$?
panel=
[ "$status" = 0 ] || { cat "$work/panel.out"; fail "exit status $status"; }
# The server ends on its own after the panel's termination request; give it a moment.
for _ in $(seq 50); do
    [ -z "$(server_processes)" ] && break
    sleep 0.1
done
[ -z "$(server_processes)" ] || fail "a server process outlived the panel"
echo "dashboard server: ok"
