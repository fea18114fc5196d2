#!/usr/bin/env bash
# First start of the real panel on empty folders, the resumption of an interrupted setup, and a
# database that cannot be created, driven through brevant-screens (offscreen).
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
db="$work/data/Brevant/Brevant MDM/brevant_panel.db"
conf="$work/config/Brevant/Brevant MDM.conf"
central=http://127.0.0.1:9 # nothing answers there; these steps never call Central
run() { printf '%s\n' "$@" >"$work/script.txt"; "$bin/brevant-screens" --script "$work/script.txt" --central-url "$central"; }
fail() { echo "FAIL: $*"; exit 1; }

# 1. Empty folders: the database step runs by itself and gives way to the administrator form.
run settle "expect createAdminScreen"
[ -f "$db" ] || fail "no database file"
[ "$(sqlite3 "$db" 'PRAGMA user_version')" = 2 ] || fail "user version"
[ "$(sqlite3 "$db" 'PRAGMA journal_mode')" = wal ] || fail "journal mode"
[ "$(sqlite3 "$db" "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid)")" = "admins,devices,policies,device_assignments,history" ] || fail "tables"
grep -q '^setup_db_ready=true' "$conf" || fail "database flag not written"
grep -q '^setup_admin_created' "$conf" && fail "administrator flag written too early"

# 2. Closed before the administrator was created: the next start opens on the form again.
run settle "expect createAdminScreen"

# 3. The form refuses a short password, then creates the account and hands over to the fleet.
run settle "set adminName text  Grace Hopper " "set adminEmail text grace@example.com" \
    "set adminPassword text 1234567" "call adminSubmit clicked" settle "expect adminError" \
    "set adminPassword text 12345678" "call adminSubmit clicked" settle "expect dashboardScreen"
[ "$(sqlite3 "$db" 'SELECT name FROM admins')" = "Grace Hopper" ] || fail "admin row"
sqlite3 "$db" 'SELECT password_hash FROM admins' | grep -q '^\$argon2id\$v=19\$' || fail "hash form"
if grep -rq 12345678 "$work/data" "$work/config"; then fail "the password was stored"; fi

# 4. Both flags set: straight to the dashboard page.
run settle "expect dashboardScreen"

# 5. A database that cannot be created: the error with Retry, and no flag is written.
rm -rf "$work/config"
touch "$work/not-a-folder"
XDG_DATA_HOME=$work/not-a-folder/data run settle "expect dbInitError" "expect dbInitRetry"
grep -qs '^setup_db_ready' "$conf" && fail "database flag written after a failure"
echo "first run: ok"
