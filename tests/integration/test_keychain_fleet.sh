#!/usr/bin/env bash
# The whole road against real parts: the credentials go into the real Secret Service through
# `brevant-panel --set-credentials` (standard input), and the panel then loads the fleet from the
# development Central with them. Also: without stored credentials the fleet shows its load error.
# Runs inside scripts/with-keyring (private D-Bus session with gnome-keyring).
set -euo pipefail
bin=$1
work=$(mktemp -d)
central_pid=
cleanup() {
    [ -n "$central_pid" ] && kill "$central_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config

client_id=integration-panel
client_secret=$(head -c 18 /dev/urandom | base64)
BREVANT_DEV_CLIENT_ID=$client_id BREVANT_DEV_CLIENT_SECRET=$client_secret \
    "$bin/brevant-central-dev" --port 0 --devices 40 --quiet >"$work/central.out" 2>&1 &
central_pid=$!
for _ in $(seq 100); do grep -q '^listening on ' "$work/central.out" && break; sleep 0.1; done
url=$(sed -n 's/^listening on //p' "$work/central.out")
[ -n "$url" ] || { echo "the development Central did not start"; cat "$work/central.out"; exit 1; }

# First run: set up the panel; nothing is stored in the keychain yet, so the fleet fails to load
# with the state error that says what to do.
cat >"$work/no-credentials.txt" <<'SCRIPT'
settle
set adminName text Integration Admin
set adminEmail text admin@example.com
set adminPassword text integration-password
call adminSubmit clicked
settle
expect devicesError
expect devicesErrorAction
SCRIPT
"$bin/brevant-screens" --script "$work/no-credentials.txt" --central-url "$url"

# Store the credentials the way an administrator would: two lines on standard input.
printf '%s\n%s\n' "$client_id" "$client_secret" | "$bin/brevant-panel" --set-credentials
if ps -eo args | grep -F -- "$client_secret" | grep -v grep >/dev/null; then
    echo "the secret is visible in a process's arguments"
    exit 1
fi

cat >"$work/fleet.txt" <<'SCRIPT'
settle
expect deviceList
expect searchField
SCRIPT
"$bin/brevant-screens" --script "$work/fleet.txt" --central-url "$url"

# Nothing of the secret may be left in the panel's files.
if grep -rqF -- "$client_secret" "$work/data" "$work/config"; then
    echo "the secret was written to a file"
    exit 1
fi
echo "keychain and fleet: ok"
