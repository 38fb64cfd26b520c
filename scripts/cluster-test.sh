#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Several kelvora-server nodes on replicated PostgreSQL behind HAProxy, all on 127.0.0.1: a
# primary and a synchronous hot standby (pg_basebackup), three nodes keeping files in the
# database, HAProxy in front. Drives CLUSTER_SECONDS (default 60) of mixed load, SIGKILLs one
# node, later SIGKILLs the primary and promotes the standby, then checks that every acknowledged
# write is stored exactly once and every upload reads back whole through every node, and prints
# throughput, p50/p99 and the share of requests that failed after their retries.
# Usage: scripts/cluster-test.sh [BUILD_DIR]     Exit 77: a needed tool is missing (skipped).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/default}"
seconds="${CLUSTER_SECONDS:-60}"
server="$build/app/kelvora-server"
pgbin="${KELVORA_PG_BIN_DIR:-/usr/lib/postgresql/15/bin}"
for tool in haproxy python3 psql "$pgbin/initdb" "$server"; do
  if ! command -v "$tool" > /dev/null 2>&1 && [ ! -x "$tool" ]; then
    echo "cluster-test: skipped, $tool is not installed" >&2
    exit 77
  fi
done

work="$(mktemp -d /tmp/kelvora-cluster-XXXXXX)"
as=()
if [ "$(id -u)" = 0 ]; then chown postgres "$work"; as=(runuser -u postgres --); fi
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2> /dev/null || true; wait "$p" 2> /dev/null || true; done
  for d in primary standby; do
    [ -f "$work/$d/postmaster.pid" ] && "${as[@]}" "$pgbin/pg_ctl" -D "$work/$d" -m immediate -w stop > /dev/null 2>&1 || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
step() { echo "cluster-test: $(date +%T) $*"; }

p1=$(free_port); p2=$(free_port); lb=$(free_port)
node_ports=($(free_port) $(free_port) $(free_port))
pgopts="-c listen_addresses=127.0.0.1 -k $work -c max_connections=200 -c fsync=off"

step "primary on $p1, standby on $p2"
"${as[@]}" "$pgbin/initdb" -N -D "$work/primary" -A trust -U kelvora > "$work/initdb.log"
# Synchronous replication: a commit is acknowledged once the standby has it, so promoting the
# standby loses no acknowledged write.
"${as[@]}" "$pgbin/pg_ctl" -D "$work/primary" -l "$work/primary.log" -w start \
  -o "-p $p1 $pgopts -c synchronous_standby_names=* -c wal_level=replica" > /dev/null
"${as[@]}" "$pgbin/pg_basebackup" -h 127.0.0.1 -p "$p1" -U kelvora -D "$work/standby" -R -X stream
# Once promoted it stands alone: it must not wait for a standby of its own.
echo "synchronous_standby_names = ''" | "${as[@]}" tee -a "$work/standby/postgresql.auto.conf" > /dev/null
"${as[@]}" "$pgbin/pg_ctl" -D "$work/standby" -l "$work/standby.log" -w start -o "-p $p2 $pgopts -c hot_standby=on" > /dev/null

db="postgresql://kelvora@127.0.0.1:$p1,127.0.0.1:$p2/postgres?target_session_attrs=read-write&connect_timeout=2"
readdb="postgresql://kelvora@127.0.0.1:$p2,127.0.0.1:$p1/postgres?target_session_attrs=prefer-standby&connect_timeout=2"
# Every node of one database opens its secrets with the same key file.
sealkey="$work/secrets.key"
"$server" init --db "$db" --secrets-key "$sealkey" > /dev/null
mkdir -p "$work/songs/audio"
python3 -c 'import os,sys; sys.stdout.buffer.write(os.urandom(900000))' > "$work/songs/audio/cluster_song.mp3"
echo '[{"song_id":"cluster_song","song_name":"Cluster","singer_name":"Load"}]' > "$work/songs/songs.json"
echo '{"version":1,"all":["cluster_song"],"new":[]}' > "$work/songs/lists.json"
"$server" import-songs "$work/songs" --db "$db" --files-in-db --not-new > /dev/null
keys="$("$server" keys create --db "$db" --secrets-key "$sealkey")"
key=$(echo "$keys" | awk '/^key/ {print $2}'); secret=$(echo "$keys" | awk '/^secret/ {print $2}')

start_node() {
  "$server" serve --listen "127.0.0.1:${node_ports[$1]}" --db "$db" --secrets-key "$sealkey" --read-db "$readdb" --files-in-db \
    --public-url "http://127.0.0.1:$lb" --workers 6 --quiet > "$work/node$1.log" 2>&1 &
  node_pids[$1]=$!
  pids+=($!)
  for _ in $(seq 100); do
    python3 -c "import urllib.request,sys; urllib.request.urlopen('http://127.0.0.1:${node_ports[$1]}/healthz', timeout=1)" 2> /dev/null && return
    sleep 0.1
  done
  echo "cluster-test: node $1 did not start" >&2; cat "$work/node$1.log" >&2; exit 1
}
node_pids=()
for i in 0 1 2; do start_node $i; done
step "nodes on ${node_ports[*]}, HAProxy on $lb"

cat > "$work/haproxy.cfg" <<CFG
global
  maxconn 4096
defaults
  mode http
  timeout connect 1s
  timeout client 30s
  timeout server 30s
  retries 3
  option redispatch
frontend players
  bind 127.0.0.1:$lb
  default_backend nodes
backend nodes
  balance roundrobin
  option httpchk GET /healthz
  default-server check inter 500ms fall 2 rise 2
  server node0 127.0.0.1:${node_ports[0]}
  server node1 127.0.0.1:${node_ports[1]}
  server node2 127.0.0.1:${node_ports[2]}
CFG
haproxy -f "$work/haproxy.cfg" -db > "$work/haproxy.log" 2>&1 &
pids+=($!)
sleep 1

step "load for ${seconds}s"
python3 "$root/scripts/cluster_load.py" "127.0.0.1:$lb" "$key" "$secret" "$seconds" "$work/result.json" \
  "$work/songs/audio/cluster_song.mp3" &
load=$!
windows=()
sleep "$(python3 -c "print($seconds * 0.25)")"
step "SIGKILL node 1"; windows+=("$(date +%s.%N)")
kill -9 "${node_pids[1]}"; wait "${node_pids[1]}" 2> /dev/null || true
sleep "$(python3 -c "print($seconds * 0.25)")"
step "SIGKILL the primary, promote the standby"; windows+=("$(date +%s.%N)")
kill -9 "$(head -1 "$work/primary/postmaster.pid")"
"${as[@]}" "$pgbin/pg_ctl" -D "$work/standby" -w promote > /dev/null
step "standby promoted"
sleep "$(python3 -c "print($seconds * 0.15)")"
step "node 1 started again"
start_node 1
wait "$load"
step "load done; checking"

python3 - "$work/result.json" "$p2" "${node_ports[*]}" "${windows[*]}" "$sealkey" <<'PY'
import ctypes, ctypes.util, hashlib, hmac, http.client, json, subprocess, sys
result = json.load(open(sys.argv[1]))
port, nodes, windows = sys.argv[2], [int(p) for p in sys.argv[3].split()], [float(w) for w in sys.argv[4].split()]
fig, ledger, problems = result["figures"], result["ledger"], []

def sql(q):
    out = subprocess.run(["psql", "-h", "127.0.0.1", "-p", port, "-U", "kelvora", "-d", "postgres", "-At", "-F", "\t",
                          "-c", q], check=True, capture_output=True, text=True).stdout
    return [line.split("\t") for line in out.splitlines() if line]

scores = {(p, int(s)): int(n) for p, s, n in sql("SELECT player_id, score, COUNT(*) FROM scores GROUP BY 1, 2")}
for p, s in ledger["scores"]:
    if scores.get((p, s), 0) != 1:
        problems.append("score %s/%d stored %d times" % (p, s, scores.get((p, s), 0)))
doubled = [k for k, n in scores.items() if n > 1]
if doubled: problems.append("%d scores stored twice" % len(doubled))
plays = int(sql("SELECT COALESCE(SUM(plays), 0) FROM song_plays")[0][0])
if plays != sum(scores.values()): problems.append("plays %d for %d scores" % (plays, sum(scores.values())))
events = {(p, int(i)) for p, i in sql("SELECT player_id, entry_index FROM event_logs")}
missing = [e for e in ledger["events"] if (e[0], e[1]) not in events]
if missing: problems.append("%d acknowledged event-log entries missing" % len(missing))
uploads = {(p, u): (h, int(n)) for p, u, n, h in sql("SELECT player_id, upload_id, size, sha256 FROM uploads")}
for p, token, u, h, n in ledger["uploads"]:
    if uploads.get((p, u)) != (h, n): problems.append("upload %s not recorded whole" % u)

# Every upload read back through every node, at a download address signed as the server does.
def unseal(stored, key_file):
    # The database keeps the URL-signing key sealed (secretbox: nonce, then box) with the nodes' key file.
    if not stored.startswith("sealed1:"): return stored
    sodium = ctypes.CDLL(ctypes.util.find_library("sodium") or "libsodium.so.23")
    if sodium.sodium_init() < 0: sys.exit("cluster-test: libsodium did not start")
    key, box = bytes.fromhex(open(key_file).read().strip()), bytes.fromhex(stored[len("sealed1:"):])
    nonce, sealed = box[:24], box[24:]
    out = ctypes.create_string_buffer(len(sealed) - 16)
    if sodium.crypto_secretbox_open_easy(out, sealed, ctypes.c_ulonglong(len(sealed)), nonce, key) != 0:
        sys.exit("cluster-test: the URL-signing key does not open with " + key_file)
    return out.raw.decode()

url_key = unseal(sql("SELECT value FROM settings WHERE name = 'url_key'")[0][0], sys.argv[5])
expires = str(int(__import__("time").time()) + 600)
for node in nodes:
    conn = http.client.HTTPConnection("127.0.0.1", node, timeout=10)
    for p, token, u, h, n in ledger["uploads"]:
        name = "uploads/%s/%s.png" % (p, u)
        sig = hmac.new(url_key.encode(), ("get " + name + "\n" + expires).encode(), hashlib.sha256).hexdigest()
        conn.request("GET", "/files/%s?expires=%s&sig=%s" % (name, expires, sig))
        r = conn.getresponse(); body = r.read()
        if r.status != 200 or hashlib.sha256(body).hexdigest() != h:
            problems.append("upload %s through node %d: %d, %d bytes" % (u, node, r.status, len(body)))
print("cluster-test: %d requests in %.1f s: %.0f/s, p50 %.1f ms, p99 %.1f ms, failed after retries %d (%.3f %%)" %
      (fig["requests"], fig["seconds"], fig["throughput"], fig["p50_ms"], fig["p99_ms"], fig["failed"],
       100 * fig["failed_share"]))
print("cluster-test: by kind " + json.dumps(fig["by_kind"], sort_keys=True))
print("cluster-test: ledger %d scores, %d event-log entries, %d uploads" %
      (len(ledger["scores"]), len(ledger["events"]), len(ledger["uploads"])))
outside = [f for f in result["failures"] if not any(w - 1 <= f["at"] <= w + 20 for w in windows)]
if outside: problems.append("%d failures outside the failover windows: %s" % (len(outside), outside[:5]))
if fig["failed_share"] > 0.001: problems.append("failed share %.3f %% over 0.1 %%" % (100 * fig["failed_share"]))
for p in problems: print("cluster-test: FAIL " + p)
print("cluster-test: " + ("failed" if problems else "passed: every acknowledged write stored once, every upload whole through every node"))
sys.exit(1 if problems else 0)
PY
