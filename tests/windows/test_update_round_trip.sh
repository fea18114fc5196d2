#!/usr/bin/env bash
# The self-update round trip on Windows with the real installers: build N installed silently (the
# switches the panel passes), the development Central offering build N+1's installer.
#   Unsigned, then signed by another key: refused before anything is downloaded, N stays
#   installed, the rejection shows.
#   Signed with the build's release key: the installed panel downloads and verifies it, starts it
#   and exits 0 by itself; the installer upgrades the installation in place; the next start is
#   build N+1, says so and stays open.
# The installed panel runs from its own folder alone (no SDK paths) on $DISPLAY; its update steps
# are followed through the "brevant.update" logging category on standard error.
set -euo pipefail
bin=$1
. "$(dirname "$0")/lib.sh"
[ -n "${DISPLAY:-}" ] || fail "no display (scripts/windows/test runs the tests under Xvfb)"
# The installed panel as a user starts it: no SDK paths, no Qt settings from this environment.
# Wine hands WINEQT_* to Windows programs as QT_* (it keeps QT_* for the host's Qt); a GUI program
# logs to the debugger unless told to use standard error.
unset WINEPATH QML_IMPORT_PATH "${!WINEQT_@}"
export WINEQT_LOGGING_RULES="brevant.update.info=true" WINEQT_FORCE_STDERR_LOGGING=1

out=$(cd "$bin/.." && pwd)
[ -s "$out/identities.txt" ] || fail "no $out/identities.txt (scripts/windows/build makes it)"
current=$(sed -n 's/^current=//p' "$out/identities.txt")
next=$(sed -n 's/^next=//p' "$out/identities.txt")
version=${current%/*} next_version=${next%/*} next_build=${next#*/}
setup=$out/BrevantMDM-Setup-$version.exe
next_setup=$out/next/BrevantMDM-Setup-$next_version.exe
key=$out/update-signing.key
for f in "$setup" "$next_setup" "$key"; do
    [ -s "$f" ] || fail "no $f (scripts/windows/build makes it)"
done

panel='C:\Program Files\Brevant MDM\brevant-panel.exe'
installed="$WINEPREFIX/drive_c/Program Files/Brevant MDM"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Brevant MDM'
settings_key='HKCU\Software\Brevant\Brevant MDM'
# %TEMP% and %LOCALAPPDATA% as Unix paths: the panel downloads the installer into a fresh folder
# under %LOCALAPPDATA%\Brevant\Brevant MDM\cache\updates, never to %TEMP%.
unix_dir() {
    local dir
    dir=$(timeout 60 "$WINE" cmd.exe /c echo "%$1%" 2>/dev/null | tr -d '\r')
    [[ "$dir" == [Cc]:\\* ]] && [ -d "$WINEPREFIX/drive_c/$(printf '%s' "${dir:3}" | tr '\\' /)" ] ||
        fail "cannot tell %$1% (got '$dir')"
    printf '%s' "$WINEPREFIX/drive_c/$(printf '%s' "${dir:3}" | tr '\\' /)"
}
temp_dir=$(unix_dir TEMP)
updates_dir="$(unix_dir LOCALAPPDATA)/Brevant/Brevant MDM/cache/updates"
rejected="Update $next_version was rejected: its signature does not match this panel's release key."

reg_value() { # KEY NAME -> its data
    timeout 60 "$WINE" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$2 \{2,\}REG_[A-Z_]* \{2,\}//p"
}
installed_version() { reg_value "$uninstall_key" DisplayVersion; }
skipped_build() { # the panel's settings hold numbers as REG_DWORD (0x…)
    local v
    v=$(reg_value "$settings_key" update_skip_build)
    [[ "$v" =~ ^0x[0-9a-fA-F]+$ ]] && v=$((v))
    echo "$v"
}
# Installer files the panel downloaded (brevant-panel-{build}-{name}), wherever they are.
downloads() { find "$temp_dir" "$updates_dir" -name 'brevant-panel-[0-9]*-*' 2>/dev/null || true; }

# The development Central: the Linux one when built (scripts/build), else the Windows one in a
# Wine prefix of its own, so that waiting for this prefix's programs never waits for it.
client_id=round-trip
client_secret=$(head -c 18 /dev/urandom | base64)
central_pid=
panel_pid=
cleanup_hooks+=('[ -n "$panel_pid" ] && kill "$panel_pid" 2>/dev/null'
    '[ -n "$central_pid" ] && kill "$central_pid" 2>/dev/null'
    'WINEPREFIX=$work/central /usr/lib/wine/wineserver -k 2>/dev/null')
linux_central=$root/build/bin/brevant-central-dev
start_central() { # start_central KEY_FILE [OPTION…]
    local signing_key=$1 offer=$next_setup
    shift
    if [ -n "$central_pid" ]; then
        kill "$central_pid" 2>/dev/null || true
        wait "$central_pid" 2>/dev/null || true
    fi
    # Emptied here, not only by the redirection in the background, so that the wait below never
    # reads the address of the Central just stopped.
    : >"$work/central.out"
    export BREVANT_DEV_CLIENT_ID=$client_id BREVANT_DEV_CLIENT_SECRET=$client_secret
    if [ -x "$linux_central" ]; then
        "$linux_central" --port 0 --devices 5 --quiet --offer-file "$offer" \
            --offer-build "$next_build" --offer-version "$next_version" \
            --signing-key "$signing_key" "$@" >"$work/central.out" 2>&1 &
    else
        if [ ! -f "$work/central/system.reg" ] && [ -n "${BREVANT_WINE_TEMPLATE:-}" ]; then
            mkdir -p "$work/central" && cp -a "$BREVANT_WINE_TEMPLATE/." "$work/central/"
        fi
        WINEPREFIX=$work/central "$root/scripts/windows/wine-run" "$bin/brevant-central-dev.exe" \
            --port 0 --devices 5 --quiet --offer-file "$(winpath "$offer")" \
            --offer-build "$next_build" --offer-version "$next_version" \
            --signing-key "$(winpath "$signing_key")" "$@" >"$work/central.out" 2>&1 &
    fi
    central_pid=$!
    unset BREVANT_DEV_CLIENT_ID BREVANT_DEV_CLIENT_SECRET
    for _ in $(seq 300); do grep -q '^listening on ' "$work/central.out" && break; sleep 0.2; done
    url=$(tr -d '\r' <"$work/central.out" | sed -n 's/^listening on //p')
    [ -n "$url" ] || fail "the development Central did not start"
}

update_lines() { grep -a '^brevant\.update' "$work/panel-$1.err" | tail -n 5 || true; }
wait_for_text() { # wait_for_text N TEXT: the running start N shows TEXT within 180 s
    for _ in $(seq 900); do
        grep -qaF -- "$2" "$work/panel-$1.err" && return 0
        kill -0 "$panel_pid" 2>/dev/null || fail "start $1 ended early, before: $2 $(update_lines "$1")"
        sleep 0.2
    done
    fail "start $1 never showed: $2 $(update_lines "$1")"
}
# Every start of the panel comes after the prefix's Wine server has ended. Debian runs the server
# with -p0: it starts shutting down as soon as its last program ends (the registry reads just
# before a start), and two seconds later it kills whatever runs in it. A program that connects in
# that moment can be caught by that kill before it has done anything: the third start was, now and
# then, ended by SIGKILL within seconds with nothing written. Waiting for that server to end (about
# two seconds) gives each start a server of its own.
server_gone() {
    timeout 60 /usr/lib/wine/wineserver -w || fail "the prefix's Wine server did not end within 60 s"
}
start_panel() {
    server_gone
    "$WINE" "$panel" --central-url "$url" >"$work/panel-$1.out" 2>"$work/panel-$1.err" &
    panel_pid=$!
}
# Ends the panel and whatever it started in the prefix (its database server). Wine numbers the
# processes of a restarted prefix the same way, so the next panel could get the killed one's
# process ID and take its leftover single-instance lock for a live one: the lock goes too.
stop_panel() {
    kill "$panel_pid" 2>/dev/null || true
    wait "$panel_pid" 2>/dev/null || true
    panel_pid=
    timeout 60 /usr/lib/wine/wineserver -k 2>/dev/null || true
    timeout 60 /usr/lib/wine/wineserver -w 2>/dev/null || true
    rm -f "$installed/runtime/postgres/panel.lock"
}

# 1. Build N, installed with the panel's own switches.
timeout 300 "$WINE" "$setup" /VERYSILENT /NORESTART /SP- >"$work/install.log" 2>&1 ||
    fail "installing $version exited $? (124: it did not end within 300 s)"
[ "$(installed_version)" = "$version" ] ||
    fail "after installing $version, DisplayVersion is '$(installed_version)'"
printf '%s\n%s\n' "$client_id" "$client_secret" | "$WINE" "$panel" --set-credentials \
    >"$work/credentials.out" 2>&1 || fail "--set-credentials exited $?"
# A profile whose first-run setup is done, so that the panel opens on the dashboard and checks.
for name in setup_admin_created setup_db_ready; do
    winreg add "$settings_key" /v "$name" /t REG_SZ /d true /f >/dev/null 2>&1 ||
        fail "reg add $name failed"
done

# 2. Offers without the release key's signature: refused before the download, N stays installed.
other_key=$work/other.key
openssl genpkey -algorithm ed25519 -outform DER | tail -c 32 | base64 >"$other_key"
n=1
for what in unsigned "signed by another key"; do
    case $what in
    unsigned) start_central "$key" --signature-fault none ;;
    *) start_central "$other_key" ;;
    esac
    start_panel $n
    wait_for_text $n "$rejected"
    stop_panel
    [ -z "$(downloads)" ] || fail "$what offer: downloaded $(downloads)"
    [ "$(installed_version)" = "$version" ] ||
        fail "$what offer: DisplayVersion is '$(installed_version)', not $version"
    [ -z "$(skipped_build)" ] ||
        fail "$what offer: a rejection was noted as the skipped build '$(skipped_build)'"
    n=$((n + 1))
done

# 3. Signed with the release key: downloaded, verified, the installer started; the panel ends
#    itself with 0 and the installer replaces it.
start_central "$key"
server_gone
timeout 180 "$WINE" "$panel" --central-url "$url" >"$work/panel-$n.out" 2>"$work/panel-$n.err" ||
    fail "start $n ended with $? (124: it did not end by itself within 180 s; 137: killed)"
grep -qaF "Installing update $next_version" "$work/panel-$n.err" ||
    fail "start $n ended without installing $next_version: $(update_lines $n)"
staged=$(find "$updates_dir" -path "*/brevant-update-*/brevant-panel-$next_build-${next_setup##*/}")
[ -n "$staged" ] && cmp -s "$staged" "$next_setup" ||
    fail "the private download folder does not hold the offered installer: $(downloads)"
timeout 300 /usr/lib/wine/wineserver -w ||
    fail "the installer was still running 300 s after the panel exited: $(ps -eo args | grep -F .exe)"
[ "$(installed_version)" = "$next_version" ] ||
    fail "after the update, DisplayVersion is '$(installed_version)', not $next_version"
cmp -s "$out/next/deploy/Brevant MDM/brevant-panel.exe" "$installed/brevant-panel.exe" ||
    fail "the installed brevant-panel.exe is not build $next_build's"

# 4. The next start is build N+1: it reports the update as applied, finds nothing newer and stays
#    open.
n=$((n + 1))
start_panel $n
wait_for_text $n "Updated to build $next_build."
wait_for_text $n "UpToDate"
sleep 2
kill -0 "$panel_pid" 2>/dev/null || fail "start $n did not stay open"
stop_panel
! grep -qaF -- "$client_secret" "$work"/*.out "$work"/*.err "$work"/*.log 2>/dev/null ||
    fail "the client secret appeared in an output"
echo "ok"
