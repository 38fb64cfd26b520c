#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the dependencies, builds the release preset and starts the game.
# Extra arguments go to kelvora (e.g. --headless --quit-after 5).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)" --target kelvora kelvora-cli
exec build/default/app/kelvora "$@"
