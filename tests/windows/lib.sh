# Shared by the Windows tests (sourced after `bin=$1`): a Wine prefix of the test's own, a work
# folder, and helpers to run the Windows programs of the build.
#   win PROGRAM ARGS…     runs a Windows program in the test's prefix (scripts/windows/wine-run)
#   winreg ARGS…          Windows' reg.exe in the test's prefix
#   fail TEXT             prints FAIL: TEXT and the logs in $work, exits 1
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/scripts/windows/env.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/brevant-wintest.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all
fresh_prefix "$WINEPREFIX"
cleanup_hooks=()
windows_test_cleanup() {
    local hook
    for hook in "${cleanup_hooks[@]}"; do eval "$hook" || true; done
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap windows_test_cleanup EXIT

win() { "$root/scripts/windows/wine-run" "$@"; }
winreg() { "$WINE" reg "$@"; }
fail() {
    echo "FAIL: $*"
    local f
    for f in "$work"/*.log "$work"/*.err "$work"/*.out; do
        [ -f "$f" ] && { echo "--- $(basename "$f")"; tail -n 40 "$f"; }
    done
    exit 1
}
# The Windows user's folders in this prefix, as Unix paths.
win_user=$(ls "$WINEPREFIX/drive_c/users" | grep -vx Public | head -1)
appdata=$WINEPREFIX/drive_c/users/$win_user/AppData/Roaming
