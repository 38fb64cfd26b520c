#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang and runs each for a bounded time from the seeds in
# fuzz/corpus (ctest label fuzz). KELVORA_FUZZ_SECONDS sets the time of each (default 22).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${KELVORA_FUZZ_SECONDS:-22}"
CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -DKELVORA_FUZZ=ON -DKELVORA_BUILD_TESTS=OFF \
  -DKELVORA_BUILD_BENCH=OFF -DKELVORA_FUZZ_SECONDS="$seconds" > /dev/null
cmake --build build/fuzz --target nrbf_fuzz config_fuzz level_fuzz request_fuzz -j "$(nproc)"
ctest --test-dir build/fuzz -L fuzz -j "$(nproc)" --output-on-failure
