#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The console's browser test: a throw-away kelvora-server on a loopback port with the built-in
# songs, an operator and an API key, then console.test.mjs driving Debian's Chromium through
# Playwright. Usage: run-console-test.sh KELVORA_SERVER CONTENT_DIR [SCREENSHOT_DIR]
# Exit 77 (skipped) with the reason when Chromium, Node.js 20+ or playwright-core is missing.
set -euo pipefail
server="$1"; content="$2"; shots="${3:-}"
here="$(cd "$(dirname "$0")" && pwd)"

skip() { echo "SKIPPED: $*" >&2; exit 77; }
chromium="${KELVORA_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}"
[ -n "$chromium" ] || skip "no chromium on PATH (Debian package chromium; or set KELVORA_CHROMIUM)"
command -v node >/dev/null || skip "no node (Debian package nodejs)"
[ "$(node -p 'process.versions.node.split(".")[0]')" -ge 20 ] || skip "playwright-core needs Node.js 20 or newer"
[ -d "$here/node_modules/playwright-core" ] || skip "playwright-core not installed: npm ci --prefix tests/browser"

work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

db="sqlite:$work/server.db"
"$server" init --db "$db" >/dev/null
"$server" import-songs "$content/server-seed" --db "$db" --files "$work/files" --not-new >/dev/null
"$server" keys create --db "$db" --out "$work/credentials.json" >/dev/null
"$server" operators create alice --db "$db" >"$work/alice.txt"
"$server" operators create bob --db "$db" >"$work/bob.txt"

"$server" serve --listen 127.0.0.1:0 --db "$db" --files "$work/files" --quiet >"$work/serve.out" 2>"$work/serve.err" &
pid=$!
for _ in $(seq 100); do
  grep -q "listening on" "$work/serve.out" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/serve.err" >&2; exit 1; }
  sleep 0.1
done
url="$(sed -n 's/.*listening on \(http[^ ]*\).*/\1/p' "$work/serve.out" | head -n 1)"
[ -n "$url" ] || { echo "the server did not say where it listens" >&2; cat "$work/serve.err" >&2; exit 1; }

KELVORA_URL="$url" KELVORA_CHROMIUM="$chromium" KELVORA_CREDENTIALS="$work/credentials.json" \
  KELVORA_ALICE="$(awk '/^password/ {print $2}' "$work/alice.txt")" \
  KELVORA_BOB="$(awk '/^password/ {print $2}' "$work/bob.txt")" \
  KELVORA_SHOTS="$shots" node "$here/console.test.mjs"
