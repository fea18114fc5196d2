#!/usr/bin/env bash
# Takes the pictures of actions on many devices (bulk.txt) into docs/screenshots: a fresh profile,
# a development Central on a free loopback port whose replies come 1.2 s late and which refuses
# some devices, so that a run can be seen from the fleet and from another destination. Run inside
# scripts/with-keyring (the credentials go to the secure store). BREVANT_XVFB_DISPLAY picks the
# first virtual display number tried.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
bin=$root/build/bin
work=$(mktemp -d)
trap '[ -n "${cpid:-}" ] && kill $cpid 2>/dev/null; rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
secret=$(head -c 18 /dev/urandom | base64)
BREVANT_DEV_CLIENT_ID=shots BREVANT_DEV_CLIENT_SECRET=$secret "$bin/brevant-central-dev" --port 0 \
    --devices 40 --latency-ms 1200 --fail-commands 0.15 --quiet >"$work/central.out" 2>&1 &
cpid=$!
for _ in $(seq 100); do grep -q '^listening on ' "$work/central.out" && break; sleep 0.1; done
url=$(sed -n 's/^listening on //p' "$work/central.out")
printf '%s\n%s\n' shots "$secret" | QT_QPA_PLATFORM=offscreen \
    "$bin/brevant-panel" --central-url "$url" --set-credentials >/dev/null
sed "s|@OUT@|$root/docs/screenshots|g" "$root/tools/screens/scripts/bulk.txt" >"$work/bulk.txt"
xvfb-run -a ${BREVANT_XVFB_DISPLAY:+-n "$BREVANT_XVFB_DISPLAY"} -s "-screen 0 1280x800x24" \
    "$bin/brevant-screens" --script "$work/bulk.txt" --central-url "$url"
