#!/usr/bin/env bash
# The deployed folder as the installer lays it out, run under Wine from that folder alone (no SDK
# on the search path, no plugin or QML path from the environment): every screen of the panel,
# light and dark, against a development Central, with no module, plugin or library that fails to
# load (scripts/windows/screenshots, writing into a scratch folder).
set -euo pipefail
bin=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$root/scripts/windows/screenshots" "$out" || { echo "FAIL: the deployed panel"; exit 1; }
kind=$(file -b "$bin/../deploy/Brevant MDM/brevant-panel.exe")
case "$kind" in "PE32+ executable (GUI) x86-64"*) ;; *) echo "FAIL: brevant-panel.exe is $kind"; exit 1 ;; esac
echo ok
