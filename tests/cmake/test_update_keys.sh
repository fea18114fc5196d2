#!/usr/bin/env bash
# The release-key list is checked when the build is configured: a malformed entry, and an empty
# list unless the build installs unsigned updates, stop the configuration with a message naming
# the fault; well-formed lists pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
good=$(head -c 32 /dev/urandom | base64)
other=$(head -c 32 /dev/urandom | base64)
# Runs the check the top-level CMakeLists.txt runs; prints its message, returns its status.
check() {
    cat >"$work/check.cmake" <<CMAKE
include("$root/cmake/update_keys.cmake")
brevant_check_update_keys("\${KEYS}" "\${UNSIGNED}")
CMAKE
    cmake -DKEYS="$1" -DUNSIGNED="$2" -P "$work/check.cmake" 2>&1
}
failures=0
# keys | unsigned | expected (ok, or a word of the message)
while IFS='|' read -r keys unsigned expected; do
    status=0
    out=$(check "$keys" "$unsigned") || status=$?
    if [ "$expected" = ok ]; then
        [ "$status" = 0 ] || { echo "FAIL: '$keys' ($unsigned) refused: $out"; failures=$((failures + 1)); }
    elif [ "$status" = 0 ] || ! grep -qF -- "$expected" <<<"$out"; then
        echo "FAIL: '$keys' ($unsigned): status $status, wanted a refusal with '$expected': $out"
        failures=$((failures + 1))
    fi
done <<CASES
$good|OFF|ok
 $good , $other |OFF|ok
$good,$other|OFF|ok
|ON|ok
|OFF|is empty
   |OFF|is empty
not-base64|OFF|entry 1
$good,AAAA|OFF|entry 2
$good,|OFF|entry 2
${good%=}|OFF|entry 1
${good}=|OFF|entry 1
$(head -c 31 /dev/urandom | base64)|OFF|entry 1
$(head -c 33 /dev/urandom | base64)|OFF|entry 1
${good:0:42}B=|OFF|entry 1
CASES
[ "$failures" = 0 ] || exit 1
echo "update keys: ok"
