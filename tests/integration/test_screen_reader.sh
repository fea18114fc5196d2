#!/usr/bin/env bash
# The panel as a screen reader meets it: on a display of its own (Xvfb) and a private D-Bus session
# with its own keyring, at-spi2-core's bus launcher starts the accessibility bus, the real panel
# runs with Qt's AT-SPI bridge always on against a development Central, and a pyatspi client
# (screen_reader_client.py) listens for state changes while it walks the screens, pages and
# dialogs that are built and torn down, checking that the panel survives each step and what the
# bus shows of each screen.
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

# A private session bus (and keyring) for this run, never the machine's.
if [ -z "${BREVANT_SCREEN_READER_BUS:-}" ]; then
    exec env BREVANT_SCREEN_READER_BUS=1 "$root/scripts/with-keyring" bash "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
. "$here/lib/a11y_panel.sh"

status=0
BREVANT_DEV_CLIENT_ID=$client_id BREVANT_DEV_CLIENT_SECRET=$client_secret \
    timeout 400 /usr/bin/python3 "$here/screen_reader_client.py" "$panel" "$url" || status=$?
if ! kill -0 "$panel" 2>/dev/null; then
    wait "$panel" && panel_status=0 || panel_status=$?
    echo "the panel ended with status $panel_status; its output:"
    tail -20 "$work/panel.out"
    status=1
fi
[ "$status" = 0 ] && echo "screen reader: ok"
exit "$status"
