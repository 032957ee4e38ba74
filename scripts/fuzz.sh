#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and the sanitizers, and runs each for
# a short while (seconds as the first argument, 30 by default). A crash or a
# sanitizer report fails the run; the input that caused it is kept under
# fuzz-artifacts/ and its path printed, so it can be replayed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORTELLE_BUILD_FRONTEND=OFF -DVORTELLE_BUILD_TESTS=OFF -DVORTELLE_BUILD_BENCHMARKS=OFF \
  -DVORTELLE_BUILD_FUZZERS=ON -DVORTELLE_SANITIZE=ON > /dev/null
cmake --build build-fuzz -j2 --target fuzz-settings
artifacts=$PWD/fuzz-artifacts
mkdir -p "$artifacts"
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
status=0
build-fuzz/fuzz/fuzz-settings -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$corpus" fuzz/corpus > "$artifacts/fuzz-settings.log" 2>&1 || status=$?
tail -n 12 "$artifacts/fuzz-settings.log"
if [ "$status" -ne 0 ]; then
  echo "fuzz-settings FAILED (exit $status); the log is $artifacts/fuzz-settings.log"
  for crash in "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-*; do
    [ -e "$crash" ] || continue
    echo "reproduce with: build-fuzz/fuzz/fuzz-settings $crash"
  done
  exit "$status"
fi
echo "fuzz-settings: no crash in ${seconds} s"
