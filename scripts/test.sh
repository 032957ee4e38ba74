#!/usr/bin/env bash
# Builds Vortelle and runs every test (unit tests, the headless render, and
# the full-screen saver under its own Xvfb server), runs the core's tests again
# under the sanitizers (and the display's threaded tests under ThreadSanitizer),
# builds and installs the Debian package, then fuzzes
# the settings reading for half a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
VORTELLE_WERROR=ON scripts/setup.sh
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ctest --test-dir build --output-on-failure -j2 --timeout 600
# The Debian package: built, checked by lintian, installed and run headless.
tests/app/package_test.sh || [ $? -eq 77 ]
scripts/sanitize.sh
scripts/tsan.sh
scripts/fuzz.sh 30
