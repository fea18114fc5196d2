#!/usr/bin/env bash
# Fills a fresh profile's history through the command line (against a development Central on a
# free loopback port), then takes the History screenshots into docs/screenshots with history.txt.
# Run inside scripts/with-keyring (the credentials go to the secure store).
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
bin=$root/build/bin
work=$(mktemp -d)
trap '[ -n "${cpid:-}" ] && kill $cpid 2>/dev/null; rm -rf "$work"' EXIT
export USER=ada XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen
secret=$(head -c 18 /dev/urandom | base64)
BREVANT_DEV_CLIENT_ID=shots BREVANT_DEV_CLIENT_SECRET=$secret "$bin/brevant-central-dev" --port 0 --devices 40 --quiet >"$work/central.out" 2>&1 &
cpid=$!
for _ in $(seq 100); do grep -q '^listening on ' "$work/central.out" && break; sleep 0.1; done
url=$(sed -n 's/^listening on //p' "$work/central.out")
export BREVANT_CENTRAL_URL=$url
printf '%s\n%s\n' shots "$secret" | "$bin/brevant-panel" --set-credentials >/dev/null
ids=$("$bin/brevant-panel" devices list --format json | python3 -c 'import json,sys; print(" ".join(d["id"] for d in json.load(sys.stdin)["devices"][:6]))')
set -- $ids
dev=$1
"$bin/brevant-panel" enroll >/dev/null
for id in "$@"; do "$bin/brevant-panel" devices command "$id" LOCK >/dev/null; done
"$bin/brevant-panel" devices command "$dev" REBOOT >/dev/null
"$bin/brevant-panel" devices assign "$dev" --name "Ann Lee" --email ann.lee@corp.example >/dev/null
"$bin/brevant-panel" devices wipe "$3" --yes >/dev/null
# Nothing listens on port 9: a failed command.
"$bin/brevant-panel" --central-url http://127.0.0.1:9 devices command "$dev" RESET_PASSWORD >/dev/null 2>&1 || true
"$bin/brevant-panel" devices unassign "$2" >/dev/null
"$bin/brevant-panel" history | head -5
unset QT_QPA_PLATFORM
sed "s|@OUT@|$root/docs/screenshots|g; s|@DEVICE@|$dev|g" "$root/tools/screens/scripts/history.txt" >"$work/history.txt"
xvfb-run -a -s "-screen 0 1280x800x24" "$bin/brevant-screens" --script "$work/history.txt" --central-url "$url"
