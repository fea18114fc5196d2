#!/usr/bin/env bash
# One panel per installation, and a server left behind by a killed panel:
#   1. A second window start on the same installation prints "Brevant MDM is already running."
#      and exits 0; the first keeps its one server running and its status never leaves running.
#   2. kill -9 of the panel leaves its server running; the next start stops that server through
#      pg_ctl (a fast shutdown, in the server's own log file) and its own server serves within
#      10 s.
#   3. A lock that cannot be taken at all (here: a folder where the lock file belongs, for a copy
#      of the panel in a folder of its own) is no "already running": the start says why and where
#      and exits 1.
set -euo pipefail
bin=$1
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do timeout 10 tail --pid="$p" -f /dev/null 2>/dev/null || kill -KILL "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
export QT_LOGGING_RULES="brevant.supervisor.info=true"
data=$(readlink -f "$bin/runtime/postgres/data")
logs=$bin/runtime/postgres/log
fail() {
    echo "FAIL: $*"
    for f in "$work"/panel-*.err; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done
    exit 1
}
server_processes() {
    for d in /proc/[0-9]*; do
        [ "$(readlink "$d/cwd" 2>/dev/null)" = "$data" ] && echo "${d#/proc/}"
    done
    return 0
}
server_pid() { sed -n 1p "$data/postmaster.pid" 2>/dev/null || true; }
# Waits (at most $2 tenths of a second) for a line on a panel's standard error.
wait_for_line() {
    for _ in $(seq "$2"); do grep -qx -- "$3" "$work/panel-$1.err" && return 0; sleep 0.1; done
    return 1
}
start_panel() {
    "$bin/brevant-panel" --central-url http://127.0.0.1:9 >"$work/panel-$1.out" 2>"$work/panel-$1.err" &
    pids+=($!)
    eval "panel_$1=$!"
}

[ -z "$(server_processes)" ] || fail "a server already runs on $data"
mkdir -p "$work/config/Brevant"
printf '[General]\nsetup_db_ready=true\nsetup_admin_created=true\n' >"$work/config/Brevant/Brevant MDM.conf"

# 1. Two panels, one server.
start_panel a
wait_for_line a 300 "brevant.supervisor: postgres running" || fail "the first panel's server did not come up"
first_server=$(server_pid)
status=0
timeout 20 "$bin/brevant-panel" --central-url http://127.0.0.1:9 >"$work/panel-b.out" \
    2>"$work/panel-b.err" || status=$?
[ "$status" = 0 ] || fail "the second panel ended with $status"
grep -qx "Brevant MDM is already running." "$work/panel-b.err" || fail "no message from the second panel"
grep -q "brevant.supervisor" "$work/panel-b.err" && fail "the second panel touched the server"
sleep 3 # longer than a restart delay and a probe interval
kill -0 "$panel_a" 2>/dev/null || fail "the first panel ended"
[ "$(server_pid)" = "$first_server" ] || fail "the first panel's server was replaced"
[ "$(grep '^brevant.supervisor: ' "$work/panel-a.err" | tr '\n' ' ')" = \
    "brevant.supervisor: postgres starting brevant.supervisor: postgres running " ] ||
    fail "the first panel's server left running"

# 2. A panel killed outright leaves its server; the next start stops it through pg_ctl.
kill -KILL "$panel_a"
wait "$panel_a" 2>/dev/null || true
kill -0 "$first_server" 2>/dev/null || fail "the server did not outlive the killed panel"
start=$(date +%s%N)
start_panel c
wait_for_line c 100 "brevant.supervisor: postgres running" || fail "no server within 10 s after the killed panel"
elapsed=$((($(date +%s%N) - start) / 1000000))
echo "new server serving ${elapsed} ms after the start"
second_server=$(server_pid)
[ -n "$second_server" ] && [ "$second_server" != "$first_server" ] || fail "the old server still holds the folder"
kill -0 "$first_server" 2>/dev/null && fail "the old server still runs"
grep -q "received fast shutdown request" "$logs"/postgres-*.log ||
    fail "the server's log shows no fast shutdown (pg_ctl stop -m fast)"

kill -TERM "$panel_c"
wait "$panel_c" || fail "the last panel's exit status"
for _ in $(seq 30); do [ -z "$(server_processes)" ] && break; sleep 0.1; done
[ -z "$(server_processes)" ] || fail "a server process outlived the panel"
# 3. No lock at all: exit 1 with the cause and the path.
mkdir -p "$work/copy/runtime/postgres/panel.lock"
cp "$bin/brevant-panel" "$work/copy/"
status=0
timeout 20 "$work/copy/brevant-panel" --central-url http://127.0.0.1:9 >"$work/panel-d.out" \
    2>"$work/panel-d.err" || status=$?
[ "$status" = 1 ] || fail "a start without a lock ended with $status"
grep -q "^Could not take the panel's lock $work/copy/runtime/postgres/panel.lock: " "$work/panel-d.err" ||
    fail "no cause and path from a start without a lock"
grep -q "already running" "$work/panel-d.err" && fail "a lock failure read as already running"
echo "single panel: ok"
