#!/usr/bin/env bash
# The panel's per-user places on Windows. Started on a fresh profile, its first screen is the setup
# wizard, whose first step makes the local database: the file appears in
# %APPDATA%\Brevant\Brevant MDM\brevant_panel.db and the step is recorded in the registry under
# HKCU\Software\Brevant\Brevant MDM, read back with reg query. A second start keeps the database.
# The window is drawn (a real window on Wine's X11 driver).
set -euo pipefail
bin=$1
. "$(dirname "$0")/lib.sh"
[ -n "${DISPLAY:-}" ] || fail "no display (scripts/windows/test runs the tests under Xvfb)"

shot() {
    win "$bin/brevant-panel.exe" --screenshot "$(winpath "$work/$1.png")" --size 1000x700 \
        >"$work/$1.out" 2>"$work/$1.err" || fail "the panel exited $? ($1)"
    [ -s "$work/$1.png" ] || fail "no screenshot written ($1)"
}
shot first
db="$appdata/Brevant/Brevant MDM/brevant_panel.db"
[ -s "$db" ] || fail "no database at %APPDATA%\\Brevant\\Brevant MDM: $(find "$appdata" -maxdepth 3 | head)"
winreg query 'HKCU\Software\Brevant\Brevant MDM' >"$work/reg.out" 2>&1 || fail "reg query: no key"
grep -Eq 'setup_db_ready +REG_SZ +true' "$work/reg.out" || fail "setup_db_ready not in the registry"
[ ! -e "$bin/Brevant" ] || fail "the panel wrote its data beside the program"
sqlite3 "$db" 'SELECT count(*) FROM sqlite_master' >/dev/null || fail "the database does not open"
shot second
[ -s "$db" ] || fail "the database was lost on the second start"
[ "$(sqlite3 "$db" 'PRAGMA user_version')" -ge 1 ] || fail "the database has no schema"
echo "ok"
