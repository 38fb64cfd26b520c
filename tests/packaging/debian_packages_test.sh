#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from a build folder, checks them with lintian, unpacks them into a
# throw-away root and runs the programs from there: the game headless to the home scene on its
# embedded backend, and the server (init, song import, key file, serve) with the unpacked game
# signing in to it.
# Usage: debian_packages_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvora-packages-XXXXXX")
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== cpack"
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$work/cpack.log") ||
  { cat "$work/cpack.log"; fail "cpack"; }
game_deb=$(ls "$work"/out/kelvora_*.deb)
server_deb=$(ls "$work"/out/kelvora-server_*.deb)

echo "== dependencies"
game_depends=$(dpkg-deb -f "$game_deb" Depends)
server_depends=$(dpkg-deb -f "$server_deb" Depends)
echo "kelvora: $game_depends"
echo "kelvora-server: $server_depends"
for lib in libsdl2 libcurl libmpg123; do
  grep -q "$lib" <<<"$game_depends" || fail "kelvora does not depend on $lib"
done
for lib in libpq libsqlite3 libsodium adduser; do
  grep -q "$lib" <<<"$server_depends" || fail "kelvora-server does not depend on $lib"
done

if command -v lintian >/dev/null; then
  echo "== lintian"
  for deb in "$game_deb" "$server_deb"; do
    lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
    cat "$work/lintian.log"
    if grep -q '^E:' "$work/lintian.log"; then fail "lintian reports errors on $(basename "$deb")"; fi
  done
else
  echo "lintian not installed: skipping its check (scripts/install-deps.sh installs it)"
fi

echo "== unpack"
root="$work/root"
dpkg-deb -x "$game_deb" "$root"
dpkg-deb -x "$server_deb" "$root"
for f in usr/bin/kelvora usr/bin/kelvora-cli usr/bin/kelvora-server usr/share/kelvora/content/SongData.json \
         usr/share/applications/kelvora.desktop usr/share/icons/hicolor/scalable/apps/kelvora.svg \
         usr/share/man/man6/kelvora.6.gz usr/share/man/man8/kelvora-server.8.gz usr/share/man/man1/kelvora-cli.1.gz \
         usr/lib/systemd/system/kelvora-server.service usr/share/kelvora-server/kelvora-server.conf \
         usr/share/doc/kelvora/copyright usr/share/doc/kelvora-server/copyright; do
  [ -e "$root/$f" ] || fail "the packages hold no $f"
done
grep -q '^ExecStart=/usr/bin/kelvora-server serve --config /etc/kelvora-server/kelvora-server.conf$' \
  "$root/usr/lib/systemd/system/kelvora-server.service" || fail "the unit does not start the installed server"
[ -e "$root/usr/share/kelvora/content/Makefile" ] && fail "build files were packaged with the content"

echo "== the game, headless, from the unpacked root"
data="$work/game-data"
"$root/usr/bin/kelvora" --headless --data-dir "$data" --quit-after 8 --log "$work/game.log" ||
  { cat "$work/game.log"; fail "the game stopped with an error"; }
visits=$("$root/usr/bin/kelvora-cli" prefs --data-dir "$data" get number_time_play_game | awk '{print $NF}')
[ "$visits" -ge 1 ] 2>/dev/null || { cat "$work/game.log"; fail "the game did not reach the home scene ($visits)"; }
grep -q "Embedded backend at" "$work/game.log" || fail "the embedded backend did not start from the installed content"

echo "== the server from the unpacked root"
server="$root/usr/bin/kelvora-server"
db="sqlite:$work/server.db"
"$server" init --db "$db"
"$server" import-songs "$root/usr/share/kelvora/content/server-seed" --db "$db" --files "$work/files" --not-new
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$server" keys create --db "$db" --out "$work/backend.json" --public-url "http://127.0.0.1:$port"
"$server" serve --config "$root/usr/share/kelvora-server/kelvora-server.conf" --listen "127.0.0.1:$port" \
  --db "$db" --files "$work/files" >"$work/serve.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  grep -q "listening on" "$work/serve.log" && break
  sleep 0.1
done
grep -q "listening on" "$work/serve.log" || { cat "$work/serve.log"; fail "the server did not start"; }
"$root/usr/bin/kelvora" --headless --data-dir "$work/game2" --backend-credentials "$work/backend.json" \
  --quit-after 6 --log "$work/game2.log" || fail "the game stopped with an error"
kill -TERM "$server_pid"
wait "$server_pid" || fail "the server did not stop with status 0 on SIGTERM"
server_pid=
grep -q '"path":"/v1/register","status":200' "$work/serve.log" || { cat "$work/serve.log"; fail "the game did not sign in"; }
"$server" players list --db "$db" | grep -q . || fail "no player on the server"
echo "packages: all checks passed"
