#!/usr/bin/env bash
# The instance credentials in Windows' Credential Manager: `--set-credentials` with its input from
# a pipe (not a console, so nothing is prompted) stores both values as generic credentials, which
# another program then reads back; the secret is nowhere in the prefix's registry files in the
# clear, and storing again replaces the values.
set -euo pipefail
bin=$1
. "$(dirname "$0")/lib.sh"

store() { printf '%s\n%s\n' "$1" "$2" | win "$bin/brevant-panel.exe" --set-credentials >"$work/set.out" 2>"$work/set.err"; }
check() { # check TARGET EXPECTED: the credential exists and holds EXPECTED
    local got
    got=$(printf '%s' "$2" | win "$bin/read_credential.exe" "$1" 2>&1) || fail "$1: $got"
    case "$got" in *" matches"*) ;; *) fail "$1 does not hold what was stored: $got" ;; esac
}

secret="s3cr-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
store "panel-client" "$secret" || fail "--set-credentials exited $?"
check brevant_instance_client_id panel-client
check brevant_instance_client_secret "$secret"
win "$bin/read_credential.exe" brevant_instance_client_secret </dev/null >"$work/read.out" 2>&1 || true
! grep -qF "$secret" "$work/read.out" "$work/set.err" || fail "the secret appeared in an output"
/usr/lib/wine/wineserver -k 2>/dev/null || true # the registry is written out as the server ends
! grep -qF "$secret" "$WINEPREFIX"/*.reg || fail "the secret is in the registry files in the clear"

# A second run replaces both values.
store "panel-client-2" "other-$secret" || fail "the second --set-credentials exited $?"
check brevant_instance_client_id panel-client-2
check brevant_instance_client_secret "other-$secret"

# An empty secret is refused and leaves the stored one.
printf 'panel-client-3\n\n' | win "$bin/brevant-panel.exe" --set-credentials >"$work/empty.out" 2>"$work/empty.err" &&
    fail "an empty secret was accepted"
check brevant_instance_client_secret "other-$secret"
echo "ok"
