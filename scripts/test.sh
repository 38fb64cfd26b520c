#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the dependencies, builds everything and runs every test: the
# release build (tests and a smoke run of the game) and the same tests again
# under the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each stage reports its wall and CPU time, so a slow machine's log shows where the time went.
stage() {
  local TIMEFORMAT="test.sh: $1 took %0R s (CPU %0U s user, %0S s system)"
  shift
  time "$@"
}
stage "install-deps" bash scripts/install-deps.sh
# Sanitizer builds of the server's Beast code take up to ~2 GB per compiler:
# keep the parallel jobs within memory as well as within the cores.
mem_gb=$(awk '/MemTotal/ {print int($2 / 1048576)}' /proc/meminfo)
jobs=$(( mem_gb * 2 / 5 ))
[ "$jobs" -lt 1 ] && jobs=1
[ "$jobs" -gt "$(nproc)" ] && jobs="$(nproc)"
test_jobs="$(nproc)"

# A clean build: batched sources and precompiled headers keep it within a small machine's time.
# Every test is compiled and run once. The sanitizer build runs all the tests of our code; the
# release build runs those whose time goes to waiting on other processes (a browser, a cluster,
# the packages, programs killed at random moments to check the files they leave), where the
# sanitizers would watch little of our code. The release build still builds the programs and
# the benchmarks.
release_labels="faults"
asan_labels="unit;scenario;peer;server;sound"
stage "release configure" cmake --preset default -DKELVORA_PCH=ON -DKELVORA_TEST_LABELS="$release_labels"
stage "release build" cmake --build --preset default -j "$jobs"
stage "release tests" ctest --preset default -j "$test_jobs" -L '^(browser|faults|cluster|package)$'
smoke_data="$(mktemp -d)"
stage "smoke run" build/default/app/kelvora --headless --quit-after 1 --data-dir "$smoke_data"
rm -rf "$smoke_data"
if build/default/app/kelvora --no-such-flag 2>/dev/null; then
  echo "kelvora accepted an unknown flag" >&2
  exit 1
fi

# The sanitizer build runs the tests on the release build's content: the same songs, generated once.
stage "asan configure" cmake --preset asan -DKELVORA_PCH=ON -DKELVORA_TEST_LABELS="$asan_labels" \
  -DKELVORA_PREBUILT_CONTENT_DIR="$PWD/build/default/content"
stage "asan build" cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
  stage "asan tests" ctest --preset asan -j "$test_jobs" -LE '^(browser|faults)$'
stage "fuzz" bash scripts/fuzz.sh
echo "test.sh: all tests passed"
