# Shared by the screen reader checks: starts, for the calling script, a display of its own
# (Xvfb, the first free one from :220), at-spi2-core's accessibility bus, a development Central on
# a free loopback port (answering after 1.2 s, as a Central over the network might, so that a
# load is seen while it lasts; its address in `url`, its faults set through /dev/faults) and the real
# panel with setup done and Qt's AT-SPI bridge always on. The caller runs inside a private D-Bus
# session (scripts/with-keyring), has set `bin` and `work`, and kills the PIDs listed in `pids`
# when it ends. Sets `panel` to the panel's PID.

for tool in Xvfb xdotool /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup installs it)"; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi' || { echo "FAIL: python3-pyatspi is missing"; exit 1; }

# The first free display from :220 on.
display=
for n in $(seq 220 239); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
        Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.out" 2>&1 &
        pids+=($!)
        for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
        if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "${pids[-1]}" 2>/dev/null; then
            display=:$n
            break
        fi
    fi
done
[ -n "$display" ] || { echo "FAIL: no free display from :220 to :239"; exit 1; }
export DISPLAY=$display XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config

# Setup done, so the panel opens on its dashboard.
mkdir -p "$work/config/Brevant"
printf '[General]\nsetup_db_ready=true\nsetup_admin_created=true\n' >"$work/config/Brevant/Brevant MDM.conf"

client_id=screen-reader
client_secret=$(head -c 18 /dev/urandom | base64)
BREVANT_DEV_CLIENT_ID=$client_id BREVANT_DEV_CLIENT_SECRET=$client_secret \
    "$bin/brevant-central-dev" --port 0 --devices 12 --quiet --latency-ms 1200 \
    >"$work/central.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^listening on ' "$work/central.out" && break; sleep 0.1; done
url=$(sed -n 's/^listening on //p' "$work/central.out")
[ -n "$url" ] || { echo "FAIL: the development Central did not start"; cat "$work/central.out"; exit 1; }
printf '%s\n%s\n' "$client_id" "$client_secret" | "$bin/brevant-panel" --set-credentials >/dev/null

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/bus.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null 2>&1 && break
    sleep 0.1
done

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
    "$bin/brevant-panel" --central-url "$url" >"$work/panel.out" 2>&1 &
panel=$!
pids+=("$panel")

