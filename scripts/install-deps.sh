#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs every Debian package Kelvora needs to build, run and test.
# Idempotent and non-interactive; the single list of the project's packages.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake pkg-config git
  # engine and game
  libfmt-dev nlohmann-json3-dev libcli11-dev
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev fonts-dejavu-core
  libcurl4-openssl-dev
  libmpg123-dev libmp3lame-dev
  libbullet-dev
  # a real sound server for timing tools and benchmarks: private daemon, null sink, its monitor
  libpulse-dev pulseaudio pulseaudio-utils
  # a window without a screen for window benchmarks, and a pointer and keys to drive it by hand
  xvfb xdotool
  libfftw3-dev
  # content generator: PNG pictures
  zlib1g-dev
  # backend service (server/): HTTP, storage, crypto; PostgreSQL for its tests
  libboost1.74-dev libsodium-dev libsqlite3-dev libpq-dev postgresql
  # several server nodes behind a load balancer (scripts/cluster-test.sh)
  haproxy
  # packages: man pages from --help, Debian package checks
  help2man dpkg-dev lintian
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # beat tracker evaluation set (scripts/beat-eval): human-composed MIDI from freedoom and
  # openttd-openmsx, rendered by fluidsynth with a General MIDI font, read by mido, cut and encoded
  fluidsynth fluid-soundfont-gm python3-mido sox lame freedoom openttd-openmsx
  # fuzzing (optional targets)
  clang-14 libclang-rt-14-dev
  # the operators' console tested in a real browser (driven by playwright-core from npm)
  chromium
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
else
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The browser tests' driver from the npm registry, at the version its lock file names; it drives
# the chromium above and downloads no browser. Without npm the browser tests say they are skipped.
browser_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/browser"
if command -v npm >/dev/null && [ ! -d "$browser_tests/node_modules/playwright-core" ]; then
  echo "install-deps: npm ci in tests/browser"
  npm ci --prefix "$browser_tests" --no-audit --no-fund --loglevel=error
fi
