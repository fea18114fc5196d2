#!/usr/bin/env bash
# Orca on the real panel, driven by keys only: checks from Orca's debug log (its "SPEECH OUTPUT"
# lines, written whether or not a speech synthesizer is there) that it speaks a command's result,
# a load error, a tab's selection, a switch's state and a device's serial number on Details.
# Everything runs on a display of its own and a private D-Bus session (tests/integration/lib).
#
#   flock /tmp/brevant-55432.lock tests/integration/test_orca_speaks.sh build/bin [LOG]
#
# (the lock: the panel's dashboard starts the PostgreSQL server on its fixed port). With LOG,
# Orca's debug log is kept there.
set -euo pipefail
bin=$(cd "$1" && pwd)
keep=${2:+$(realpath -m "$2")}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

if [ -z "${BREVANT_SCREEN_READER_BUS:-}" ]; then
    exec env BREVANT_SCREEN_READER_BUS=1 "$root/scripts/with-keyring" bash "$0" "$bin" ${keep:+"$keep"}
fi
command -v orca >/dev/null || { echo "FAIL: orca is missing (scripts/setup installs it)"; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [ -n "$keep" ] && [ -f "$work/orca.log" ] && cp "$work/orca.log" "$keep"
    rm -rf "$work"
}
trap cleanup EXIT
. "$here/lib/a11y_panel.sh"

log=$work/orca.log
orca --replace --user-prefs "$work/orca-prefs" --debug-file "$log" >"$work/orca.out" 2>&1 &
pids+=($!)
for _ in $(seq 300); do
    [ -f "$log" ] && grep -q "Brevant MDM" "$log" && break
    sleep 0.1
done

status=0
# Orca's debug file is block-buffered: what it spoke last can sit in the buffer while Orca is idle.
# A Shift press (spoken as "left shift", harmless everywhere here) makes it write enough to flush.
nudge() { xdotool key shift; }
# Waits (at most 20 s: Orca writes its log in bursts) for Orca to speak a line matching the
# extended regular expression $2.
spoken() {
    local what=$1 pattern=$2 i
    for i in $(seq 200); do
        if grep -E "SPEECH OUTPUT: '.*($pattern)" "$log" >/dev/null 2>&1; then
            echo "spoken: $what"
            return 0
        fi
        ((i % 15)) || nudge
        sleep 0.1
    done
    echo "FAIL: Orca did not speak $what (/$pattern/)"
    status=1
}
press() {
    xdotool key --clearmodifiers "$@"
    sleep 0.8
}

for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --pid "$panel" 2>/dev/null | head -n1) && [ -n "$window" ] && break
    sleep 0.2
done
xdotool windowfocus --sync "$window"
sleep 3

faults() {
    curl -sf --max-time 10 -H "Content-Type: application/json" \
        -H "X-Instance-Client-Id: $client_id" -H "X-Instance-Client-Secret: $client_secret" \
        -d "$1" "$url/dev/faults" >/dev/null
}

# The fleet opens with its search field focused. Down goes to the first row; its menu's first
# entry (Lock) sends the command, and the result comes back as a notification.
press Down
press shift+F10
press Return
spoken "a command's result" "LOCK sent to device\\."

# "Enroll device" is before the search field; Central refuses the token.
faults '{"latency_ms":1200,"status":503,"body":"Enrollment is paused","path_prefix":"/api/enrollment-token"}'
press ctrl+f
press shift+Tab
press space
spoken "a load error" "Could not start enrollment: "
press Escape
faults '{"latency_ms":1200}'
sleep 3

# A device's page from the list (Down from the search field) opens with the back arrow focused:
# Tab goes through "Apply" to the Policy tab, then to the Details tab; Space selects it.
press ctrl+f
press Down
press Return
sleep 4
press Tab Tab Tab
press space
sleep 2
nudge
sleep 1
# Orca 43 speaks a page tab's selection by presenting the newly selected tab again.
if [ "$(grep -c "SPEECH OUTPUT: 'Details page tab" "$log")" -ge 2 ]; then
    echo "spoken: a tab's selection"
else
    echo "FAIL: Orca did not speak the Details tab's selection"
    status=1
fi
# The serial number, by Orca's flat review (the next lines below the focus).
for _ in $(seq 12); do
    press KP_Prior
    grep -q "SPEECH OUTPUT: '.*Serial number: " "$log" && break
done
spoken "the device's serial number" "Serial number: "

# Back on the Policy tab: the first switch after the tabs and the assignment row, then Space.
press shift+Tab
press space
sleep 1
press Tab Tab Tab Tab
spoken "a switch's state" "Lock-down mode check box not checked"
press space
spoken "a switch's new state" "checked'"

[ "$status" = 0 ] && echo "Orca: ok"
exit "$status"
