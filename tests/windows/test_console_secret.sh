#!/usr/bin/env bash
# `--set-credentials` typed at a console: a real terminal (tmux) runs the Windows panel under Wine,
# so that standard input is a console (_isatty), the prompts show, and the secret is read with the
# console's echo off (SetConsoleMode): it never appears on the screen, and the credentials are in
# Credential Manager afterwards.
set -euo pipefail
bin=$1
. "$(dirname "$0")/lib.sh"
command -v tmux >/dev/null || fail "tmux is not installed (scripts/windows/test installs it)"
socket=brevant-console-$$
cleanup_hooks+=("tmux -L $socket kill-server 2>/dev/null")
secret="typed-$(head -c 9 /dev/urandom | od -An -tx1 | tr -d ' \n')"

tmux -L "$socket" new-session -d -x 160 -y 20 \
    "WINEPREFIX='$WINEPREFIX' '$root/scripts/windows/wine-run' '$bin/brevant-panel.exe' --set-credentials; echo \"exit=\$?\"; sleep 60"
screen() { tmux -L "$socket" capture-pane -p -J; }
wait_for() { # wait_for TEXT: up to 60 s
    for _ in $(seq 300); do screen | grep -qF -- "$1" && return 0; sleep 0.2; done
    screen >"$work/screen.log"
    fail "never showed: $1"
}
wait_for "Central client ID:"
tmux -L "$socket" send-keys "console-client" Enter
wait_for "Central client secret (not shown):"
tmux -L "$socket" send-keys "$secret" Enter
wait_for "exit="
screen >"$work/screen.log"
grep -qF "exit=0" "$work/screen.log" || fail "--set-credentials did not succeed"
! grep -qF "$secret" "$work/screen.log" || fail "the secret was shown as it was typed"
grep -qF "Stored the Central client ID" "$work/screen.log" || fail "no confirmation shown"
got=$(printf '%s' "$secret" | win "$bin/read_credential.exe" brevant_instance_client_secret) ||
    fail "no secret stored: $got"
case "$got" in *" matches"*) ;; *) fail "the stored secret differs: $got" ;; esac
echo "ok"
