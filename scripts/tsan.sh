#!/usr/bin/env bash
# Builds the threaded tests with ThreadSanitizer and runs them: the display's
# drawing and presenting on several threads (the drawing pool works on while
# the caller queues the next batch), and the audio devices whose work runs off
# the saver's thread (the sound server's thread, the CD's command worker);
# any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTELLE_TSAN=ON \
  -DVORTELLE_BUILD_FRONTEND=OFF -DVORTELLE_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build build-tsan -j2 --target gdi_tests present_tests audio_tests
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"
build-tsan/tests/platform/gdi/gdi_tests --gtest_filter='Threads.*:Damage.*'
build-tsan/tests/saver/present_tests
build-tsan/tests/platform/audio/audio_tests
