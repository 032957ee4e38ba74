#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and the sanitizers, and runs each for
# a short while (seconds as the first argument, 30 by default). A crash or a
# sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORTELLE_BUILD_FRONTEND=OFF -DVORTELLE_BUILD_TESTS=OFF -DVORTELLE_BUILD_BENCHMARKS=OFF \
  -DVORTELLE_BUILD_FUZZERS=ON -DVORTELLE_SANITIZE=ON > /dev/null
cmake --build build-fuzz -j2 --target fuzz-settings
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build-fuzz/fuzz/fuzz-settings -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work" fuzz/corpus 2>&1 | tail -n 12
echo "fuzz-settings: no crash in ${seconds} s"
