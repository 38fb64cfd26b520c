#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the dependencies, builds the release preset and starts the game.
# Extra arguments go to kelvora (e.g. --headless --quit-after 5).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
mem_gb=$(awk '/MemTotal/ {print int($2 / 1048576)}' /proc/meminfo)
jobs=$(( mem_gb * 2 / 5 )); [ "$jobs" -lt 1 ] && jobs=1; [ "$jobs" -gt "$(nproc)" ] && jobs="$(nproc)"
cmake --build --preset default -j "$jobs" --target kelvora kelvora-cli kelvora_generated_content
exec build/default/app/kelvora "$@"
