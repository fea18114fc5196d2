#!/usr/bin/env bash
# The installer that scripts/windows/build made from the deploy folder, tried under Wine by
# scripts/windows/test-installer: a fresh silent install with the panel's own switches, an upgrade
# over it with a cluster and its running server, and a silent uninstall that keeps the user's data.
set -euo pipefail
bin=$1
build=$(cd "$bin/.." && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
installer=$(ls "$build"/BrevantMDM-Setup-*.exe 2>/dev/null | head -1)
[ -n "$installer" ] || { echo "FAIL: no installer in $build (scripts/windows/build makes it)"; exit 1; }
exec "$root/scripts/windows/test-installer" "$installer" "$build/deploy/Brevant MDM"
