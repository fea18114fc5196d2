#!/usr/bin/env bash
# The secure store against a real Secret Service. The test command runs integration tests inside
# scripts/with-keyring (a private D-Bus session with an unlocked gnome-keyring).
set -euo pipefail
bin=$1
export BREVANT_KEYCHAIN_TESTS=1 QT_QPA_PLATFORM=offscreen QTEST_FUNCTION_TIMEOUT=120000
exec "$bin/test_secure_store"
