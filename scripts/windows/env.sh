# Shared by the Windows scripts (sourced): where the SDK is, how Windows programs are run here.
#   BREVANT_WINDOWS_SDK   the SDK's prefix (scripts/windows/sdk makes it); default below
#   WINE                  Wine's 64-bit loader
# windows_sdk_missing prints what the SDK lacks (nothing when it is complete).
ROOT=${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
export BREVANT_WINDOWS_SDK=${BREVANT_WINDOWS_SDK:-/opt/brevant-windows-sdk}
WINE=/usr/lib/wine/wine64
MINGW_DLL_DIRS=(/usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)

windows_sdk_missing() {
    local f
    for f in lib/cmake/Qt6Core/Qt6CoreConfig.cmake lib/cmake/Qt6Quick/Qt6QuickConfig.cmake \
        lib/cmake/Qt6QuickControls2/Qt6QuickControls2Config.cmake \
        lib/cmake/Qt6HttpServer/Qt6HttpServerConfig.cmake lib/pkgconfig/libsodium.pc \
        include/sqlite3.h lib/cmake/simdjson/simdjson-config.cmake lib/pkgconfig/qrcodegencpp.pc \
        lib/cmake/Qt6Keychain/Qt6KeychainConfig.cmake lib/cmake/QCoro6/QCoro6Config.cmake \
        postgres/bin/postgres.exe postgres/bin/pg_ctl.exe postgres/bin/initdb.exe; do
        [ -f "$BREVANT_WINDOWS_SDK/$f" ] || echo "$f"
    done
}

# Wine keeps the host's QT_* variables away from Windows programs (they are meant for a Linux Qt)
# and hands over WINEQT_* as QT_*: every QT_* variable set here goes to the Windows programs too.
# Also asks Qt to log to standard error, as a Windows GUI program otherwise logs to the debugger
# (QtTest's results too).
export QT_FORCE_STDERR_LOGGING=${QT_FORCE_STDERR_LOGGING:-1}
# Qt Quick draws with Direct3D 11 on Windows; Wine's shader compiler cannot compile Qt's shaders
# (a blank window, "HLSL shader compilation failed"), and through Wine's OpenGL the process hangs
# as it exits. Under Wine the panel draws with Qt Quick's software renderer.
export WINEQT_QUICK_BACKEND=${WINEQT_QUICK_BACKEND:-software}
windows_qt_environment() {
    local name
    for name in $(compgen -e); do
        [[ $name == QT_* ]] && export "WINE$name=${!name}"
    done
    return 0
}

# A Unix path as Windows programs under Wine see it (the root is drive Z:).
winpath() { printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"; }

windows_packages() { # installs what the Windows build, its tests and its installer need
    local packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
        binutils-mingw-w64-x86-64 wine64 nsis osslsigncode openssl xvfb xauth x11-utils cmake
        ninja-build pkg-config qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools
        qt6-shader-baker qt6-httpserver-dev file ccache python3 tmux sqlite3) missing=() p
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
}

# start_xvfb FIRST LAST: a virtual display on the first free number from FIRST to LAST, for the
# Windows programs that open a real window; exports DISPLAY and sets xvfb_pid (the caller stops it).
start_xvfb() {
    local n
    for n in $(seq "$1" "$2"); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
        export DISPLAY=":$n"
        return 0
    done
    return 1
}

# own_shell_folders PREFIX: wineboot links the user's Documents, Desktop, Downloads… to the Unix
# home folder; they become folders of the prefix, so that what a program saves there (an export
# starts in Documents) stays in the prefix and goes with it, never in the home of whoever runs it.
own_shell_folders() {
    local link
    for link in "$1"/drive_c/users/*/*; do
        [ -L "$link" ] || continue
        rm -f "$link"
        mkdir -p "$link"
    done
}

# boot_prefix DIR [LOG]: a new Wine prefix in DIR (wineboot's output to LOG, else dropped), its
# shell folders its own.
boot_prefix() {
    mkdir -p "$1"
    WINEPREFIX=$1 WINEDEBUG=-all "$WINE" wineboot -i >"${2:-/dev/null}" 2>&1
    WINEPREFIX=$1 /usr/lib/wine/wineserver -w
    own_shell_folders "$1"
}

# fresh_prefix DIR: a Wine prefix in DIR, copied from $BREVANT_WINE_TEMPLATE when there is one
# (scripts/windows/test makes it once), else made by wineboot.
fresh_prefix() {
    mkdir -p "$1"
    if [ -n "${BREVANT_WINE_TEMPLATE:-}" ]; then
        cp -a "$BREVANT_WINE_TEMPLATE/." "$1/"
    else
        boot_prefix "$1"
    fi
}
