#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the dependencies, builds everything and runs every test: the
# release build (tests and a smoke run of the game) and the same tests again
# under the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Sanitizer builds of the server's Beast code take up to ~2 GB per compiler:
# keep the parallel jobs within memory as well as within the cores.
mem_gb=$(awk '/MemTotal/ {print int($2 / 1048576)}' /proc/meminfo)
jobs=$(( mem_gb * 2 / 5 ))
[ "$jobs" -lt 1 ] && jobs=1
[ "$jobs" -gt "$(nproc)" ] && jobs="$(nproc)"
test_jobs="$(nproc)"

# A clean build: batched sources and precompiled headers keep it within a small machine's time.
cmake --preset default -DKELVORA_PCH=ON
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$test_jobs"
build/default/app/kelvora --headless --quit-after 1 --data-dir "$(mktemp -d)"
if build/default/app/kelvora --no-such-flag 2>/dev/null; then
  echo "kelvora accepted an unknown flag" >&2
  exit 1
fi

# The sanitizer build runs the tests on the release build's content: the same songs, generated once.
cmake --preset asan -DKELVORA_PCH=ON -DKELVORA_PREBUILT_CONTENT_DIR="$PWD/build/default/content"
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --preset asan -j "$test_jobs"
bash scripts/fuzz.sh
echo "test.sh: all tests passed"
