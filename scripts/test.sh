#!/usr/bin/env bash
# Builds Vortelle and runs every test (unit tests, the headless render, and
# the full-screen saver under its own Xvfb server), runs the core's tests again
# under the sanitizers, then fuzzes the settings reading for half a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
VORTELLE_WERROR=ON scripts/setup.sh
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ctest --test-dir build --output-on-failure -j2 --timeout 600
scripts/sanitize.sh
scripts/fuzz.sh 30
