#!/usr/bin/env bash
# The self-update end to end: the real panel against the development Central, which offers build 2
# as a stand-in installer (a script that records how it was started), signed with the build's
# release key. The panel's update steps are followed through its "brevant.update" logging category
# on standard error.
#   1st start: the automatic check verifies the signature, downloads and verifies build 2, starts
#              the installer with the three silent switches and the panel exits 0 by itself.
#   2nd start: still build 1, the offer unchanged: the installer is started once more, the
#              pending note now at 2 attempts.
#   3rd start: the update is given up ("rolled back", then the skip message), nothing is started
#              and the panel stays open.
#   Wrong digest: nothing is started, the download is gone, the integrity message shows.
#   Signed by another key, over another build or digest, or not at all: nothing is downloaded or
#   started, the rejection shows.
#   An offer of the running build: nothing is downloaded.
#   A mandatory installer that keeps failing: started twice over three starts, the third stays
#   open and says why.
# Runs inside scripts/with-keyring (the panel reads its Central credentials from the keyring).
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
stand_in=$here/../../tools/central-dev/stand-in-installer.sh
work=$(mktemp -d)
central_pid=
panel_pid=
cleanup() {
    [ -n "$panel_pid" ] && kill "$panel_pid" 2>/dev/null || true
    [ -n "$central_pid" ] && kill "$central_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    for f in "$work"/panel-*.err; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done
    [ -f "$work/installer.log" ] && { echo "--- installer.log"; cat "$work/installer.log"; }
    exit 1
}

export QT_QPA_PLATFORM=offscreen XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
export XDG_CACHE_HOME=$work/cache TMPDIR=$work/tmp BREVANT_STAND_IN_LOG=$work/installer.log
export QT_LOGGING_RULES="brevant.update.info=true"
mkdir -p "$TMPDIR"
key=$bin/../update-signing.key
[ -s "$key" ] || { echo "FAIL: no release key $key (scripts/build makes it)"; exit 1; }
conf="$work/config/Brevant/Brevant MDM.conf"
# Each download goes to a fresh folder of the user's own under this one.
updates="$XDG_CACHE_HOME/Brevant/Brevant MDM/updates"
rolled_back="An update did not apply and was rolled back."
skipped="Update 2.0.0 was skipped after a failed install. Use “Check for updates” to retry."
integrity="Integrity check failed — the download was corrupt or tampered with."
rejected="Update 2.0.0 was rejected: its signature does not match this panel's release key."
required="Update 2.0.0 is required but failed to install twice. Use “Check for updates” to retry."

client_id=update-e2e
client_secret=$(head -c 18 /dev/urandom | base64)
start_central() {
    [ -n "$central_pid" ] && { kill "$central_pid"; wait "$central_pid" 2>/dev/null || true; }
    # Emptied here: the background start truncates it only once it runs, and the wait below must
    # not read the previous Central's address meanwhile.
    : >"$work/central.out"
    BREVANT_DEV_CLIENT_ID=$client_id BREVANT_DEV_CLIENT_SECRET=$client_secret \
        "$bin/brevant-central-dev" --port 0 --devices 5 --quiet --offer-file "$stand_in" \
        --offer-build 2 --offer-version 2.0.0 --signing-key "$key" "$@" >"$work/central.out" 2>&1 &
    central_pid=$!
    for _ in $(seq 100); do grep -q '^listening on ' "$work/central.out" && break; sleep 0.1; done
    url=$(sed -n 's/^listening on //p' "$work/central.out")
    [ -n "$url" ] || { cat "$work/central.out"; fail "the development Central did not start"; }
}
# A profile whose first-run setup is done, so that the panel opens on the dashboard.
fresh_profile() {
    rm -rf "$work/config" "$work/data" "$work/cache"
    mkdir -p "$(dirname "$conf")"
    printf '[General]\nsetup_admin_created=true\nsetup_db_ready=true\n' >"$conf"
}
installer_starts() { [ -f "$work/installer.log" ] && wc -l <"$work/installer.log" || echo 0; }
wait_for_starts() {
    for _ in $(seq 100); do [ "$(installer_starts)" -ge "$1" ] && return 0; sleep 0.1; done
    fail "the installer was not started $1 time(s)"
}
setting() { sed -n "s/^$1=//p" "$conf"; }
# Installer files anywhere the panel could have put them (brevant-panel-{build}-{name}).
downloads() { find "$TMPDIR" "$work/cache" -name 'brevant-panel-[0-9]*-*' 2>/dev/null || true; }
# A start that must end by itself with exit code 0.
start_expecting_exit() {
    local n=$1 status=0
    timeout 60 "$bin/brevant-panel" --central-url "$url" >"$work/panel-$n.out" 2>"$work/panel-$n.err" ||
        status=$?
    [ "$status" = 0 ] || fail "start $n ended with $status (124: it did not end by itself)"
}
# A start that must stay open: waits for a text on standard error, then checks it is still up.
start_expecting_text() {
    local n=$1 text=$2
    "$bin/brevant-panel" --central-url "$url" >"$work/panel-$n.out" 2>"$work/panel-$n.err" &
    panel_pid=$!
    for _ in $(seq 300); do
        grep -qF -- "$text" "$work/panel-$n.err" && break
        kill -0 "$panel_pid" 2>/dev/null || fail "start $n ended early"
        sleep 0.1
    done
    grep -qF -- "$text" "$work/panel-$n.err" || fail "start $n never showed: $text"
    sleep 2
    kill -0 "$panel_pid" 2>/dev/null || fail "start $n did not stay open"
}
stop_panel() {
    kill "$panel_pid" 2>/dev/null || true
    wait "$panel_pid" 2>/dev/null || true
    panel_pid=
}

start_central
printf '%s\n%s\n' "$client_id" "$client_secret" | "$bin/brevant-panel" --set-credentials
fresh_profile

# 1. Downloaded, verified, started silently; the panel ends itself with 0.
start_expecting_exit 1
wait_for_starts 1
[ "$(sed -n 1p "$work/installer.log")" = "3 [/VERYSILENT] [/NORESTART] [/SP-]" ] ||
    fail "installer arguments: $(sed -n 1p "$work/installer.log")"
[ "$(setting update_pending_build)" = 2 ] || fail "pending build after start 1"
[ "$(setting update_apply_attempts)" = 1 ] || fail "attempts after start 1"
staged=$(setting update_pending_path)
case "$staged" in
"$updates"/brevant-update-*/brevant-panel-2-stand-in-installer.sh) ;;
*) fail "pending path: $staged" ;;
esac
cmp -s "$staged" "$stand_in" || fail "the staged file is not the offered installer"
[ "$(stat -c %a "$(dirname "$staged")")" = 700 ] || fail "the installer's folder is open to others"
[ "$(stat -c %a "$staged")" = 700 ] || fail "the installer's mode: $(stat -c %a "$staged")"
[ -z "$(find "$TMPDIR" -name 'brevant-panel-*')" ] || fail "a download in the temporary folder"

# 2. Still build 1: the installer runs once more, the note at 2 attempts.
start_expecting_exit 2
wait_for_starts 2
[ "$(sed -n 2p "$work/installer.log")" = "3 [/VERYSILENT] [/NORESTART] [/SP-]" ] ||
    fail "installer arguments at start 2"
[ "$(setting update_apply_attempts)" = 2 ] || fail "attempts after start 2: $(setting update_apply_attempts)"

# 3. Given up: rolled back, then skipped; nothing started, the panel stays open.
start_expecting_text 3 "$skipped"
grep -qF -- "$rolled_back" "$work/panel-3.err" || fail "no rolled-back message at start 3"
first=$(grep -nF -- "$rolled_back" "$work/panel-3.err" | head -1 | cut -d: -f1)
last=$(grep -nF -- "$skipped" "$work/panel-3.err" | head -1 | cut -d: -f1)
[ "$first" -lt "$last" ] || fail "the skip message did not replace the rolled-back one"
stop_panel
[ "$(installer_starts)" = 2 ] || fail "the installer was started at start 3"
[ "$(setting update_skip_build)" = 2 ] || fail "skipped build"
[ "$(setting update_skip_sha256)" = "$(sha256sum "$stand_in" | cut -d' ' -f1)" ] ||
    fail "skipped digest: $(setting update_skip_sha256)"
[ -z "$(setting update_pending_build)" ] || fail "pending note left after giving up"
for _ in $(seq 20); do [ -e "$staged" ] || break; sleep 0.1; done
[ ! -e "$staged" ] || fail "the given-up installer was left behind"

# 4. A wrong digest: nothing started, the download deleted, the integrity message.
start_central --wrong-digest
fresh_profile
start_expecting_text 4 "$integrity"
stop_panel
[ "$(installer_starts)" = 2 ] || fail "an installer with a wrong digest was started"
[ -z "$(downloads)" ] || fail "the unverified download was left behind: $(downloads)"
[ -z "$(setting update_pending_build)" ] || fail "an unverified download was staged"

# 5. Signatures that do not match: nothing downloaded, nothing started.
other_key=$work/other.key
openssl genpkey -algorithm ed25519 -outform DER | tail -c 32 | base64 >"$other_key"
n=5
for fault in "--signing-key $other_key" "--signature-fault other-build" \
    "--signature-fault other-digest" "--signature-fault none"; do
    # shellcheck disable=SC2086 # two words: option and value
    start_central $fault
    fresh_profile
    start_expecting_text $n "$rejected"
    stop_panel
    [ "$(installer_starts)" = 2 ] || fail "$fault: an installer was started"
    [ -z "$(downloads)" ] || fail "$fault: something was downloaded: $(downloads)"
    [ -z "$(setting update_skip_build)" ] || fail "$fault: the rejected offer was noted as a skip"
    n=$((n + 1))
done
# The signature a release pipeline gets from the tool is the one the Central serves.
signature=$("$bin/brevant-central-dev" --sign "$stand_in" --signing-key "$key" --offer-build 2 \
    --offer-version 2.0.0 --platform linux)
start_central
printf 'X-Instance-Client-Id: %s\nX-Instance-Client-Secret: %s\n' "$client_id" "$client_secret" \
    >"$work/headers"
served=$(curl -sf -H @"$work/headers" "$url/api/panel/update?platform=linux&channel=stable&build=1")
[ -n "$signature" ] && grep -qF "\"signature\":\"$signature\"" <<<"$served" ||
    fail "--sign printed '$signature', the Central serves: $served"

# 6. An offer of the running build (a Central that ignores the build it is told): no download.
start_central --offer-build 1 --offer-version 1.0.0 --offer-any-build
fresh_profile
start_expecting_text $n "UpToDate "
stop_panel
[ -z "$(downloads)" ] || fail "the running build was downloaded"
[ "$(installer_starts)" = 2 ] || fail "the running build was installed"
n=$((n + 1))

# 7. A mandatory installer that keeps failing: two starts, then the panel stays open.
start_central --offer-mandatory
fresh_profile
start_expecting_exit $n
start_expecting_exit $((n + 1))
start_expecting_text $((n + 2)) "$required"
stop_panel
[ "$(installer_starts)" = 4 ] || fail "mandatory installer started $(installer_starts) times in all, not 4"
echo "self-update: ok"
