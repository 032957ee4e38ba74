#!/usr/bin/env bash
# Builds the display's tests with ThreadSanitizer and runs the ones that draw
# and present on several threads (the drawing pool works on while the caller
# queues the next batch); any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTELLE_TSAN=ON \
  -DVORTELLE_BUILD_FRONTEND=OFF -DVORTELLE_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build build-tsan -j2 --target gdi_tests present_tests
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
build-tsan/tests/platform/gdi/gdi_tests --gtest_filter='Threads.*:Damage.*'
build-tsan/tests/saver/present_tests
