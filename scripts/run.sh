#!/usr/bin/env bash
# Builds Vortelle and runs it: full screen when there is a display (any key or
# mouse movement ends it), otherwise a headless render to vortelle.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/app/vortelle /s "$@"
else
  echo "No display: rendering ten seconds of the saver to vortelle.png"
  exec build/app/vortelle --render vortelle.png --seconds 10 "$@"
fi
