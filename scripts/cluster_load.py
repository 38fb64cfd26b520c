#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Mixed load for scripts/cluster-test.sh: players signing in, reading song lists and rankings,
# submitting scores, sending event-log entries, uploading pictures and reading audio ranges
# through the load balancer, for a fixed time. Every request is retried (the same signed bytes)
# on a lost connection, a time-out or a 5xx; each acknowledged write goes into a ledger that is
# checked against the database afterwards.
import hashlib, hmac, http.client, json, os, random, struct, sys, threading, time, zlib

BASE_HOST, BASE_PORT = sys.argv[1].split(":")
KEY, SECRET = sys.argv[2], sys.argv[3]
SECONDS = float(sys.argv[4])
OUT = sys.argv[5]  # ledger and figures, as JSON
AUDIO = open(sys.argv[6], "rb").read()
WORKERS = int(os.environ.get("CLUSTER_WORKERS", "8"))
RETRY_SECONDS = 15.0

lock = threading.Lock()
latencies, failures, counts = [], [], {}
ledger = {"scores": [], "events": [], "uploads": []}


def png(seed):
    rnd = random.Random(seed)
    w, h = 64, 64
    raw = b"".join(b"\0" + bytes(rnd.getrandbits(8) for _ in range(w * 3)) for _ in range(h))
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class Client:
    def __init__(self):
        self.conn = None

    def raw(self, method, target, body=b"", headers=None):
        if self.conn is None:
            self.conn = http.client.HTTPConnection(BASE_HOST, int(BASE_PORT), timeout=5)
        try:
            self.conn.request(method, target, body=body, headers=headers or {})
            r = self.conn.getresponse()
            data = r.read()
            if r.getheader("connection", "").lower() == "close":
                self.conn.close(); self.conn = None
            return r.status, data
        except Exception:
            if self.conn: self.conn.close()
            self.conn = None
            return None, b""

    # One logical request: the same bytes sent again until an answer that is not a 5xx.
    def send(self, kind, method, target, body=b"", headers=None):
        started = time.time()
        delay = 0.05
        while True:
            status, data = self.raw(method, target, body, headers)
            if status is not None and status < 500:
                with lock:
                    latencies.append(time.time() - started)
                    counts[kind] = counts.get(kind, 0) + 1
                    # Every request of the load is one the server should accept.
                    if status not in (200, 206) and not (kind == "register" and status == 409):
                        failures.append({"kind": kind, "at": started, "status": status, "body": data[:200].decode("utf-8", "replace")})
                return status, data
            if time.time() - started > RETRY_SECONDS:
                with lock:
                    failures.append({"kind": kind, "at": started, "status": status})
                return status, data
            time.sleep(delay * (0.5 + random.random() / 2))
            delay = min(delay * 2, 1.0)

    def post(self, kind, target, obj, session=None):
        body = json.dumps(obj).encode()
        ts = str(int(time.time()))
        sig = hmac.new(SECRET.encode(), b"POST\n" + target.encode() + b"\n" + ts.encode() + b"\n" + body,
                       hashlib.sha256).hexdigest()
        headers = {"X-Api-Key": KEY, "X-Timestamp": ts, "X-Signature": sig, "Content-Type": "application/json"}
        if session:
            headers["X-User-Id"], headers["X-Session"] = session
        status, data = self.send(kind, "POST", target, body, headers)
        try:
            return status, json.loads(data) if data else {}
        except ValueError:
            return status, {}


def udr(data):
    return {"eventKey": "UDR", "attributes": {"data": data}}


def sign_up(c, user):
    status, reply = c.post("register", "/v1/register", {"displayName": user, "userName": user, "password": "pw"})
    if status == 409:  # a retried registration whose first try went through
        status, reply = c.post("sign_in", "/v1/authenticate", {"userName": user, "password": "pw"})
    return (reply["userId"], reply["authToken"]) if status == 200 else None


def worker(n, deadline):
    c = Client()
    rnd = random.Random(n)
    user = "load-%d-%d" % (os.getpid(), n)
    players = 0
    session = sign_up(c, user)
    if not session:
        return
    score, index, uploads = n * 1000000, 0, 0
    while time.time() < deadline:
        op = rnd.random()
        if op < 0.30:
            c.post("song_list", "/v1/event", udr({"get_song_data_all": True, "version": 0}), session)
        elif op < 0.55:
            score += 1
            status, r = c.post("score", "/v1/event", udr({"update_high_score": True, "is_master": True, "score": score,
                                                          "star": 1, "song_id": "cluster_song", "game_id": "g",
                                                          "OS": "Android"}), session)
            if status == 200:
                with lock: ledger["scores"].append([session[0], score])
        elif op < 0.70:
            entries = [{"index": index + i, "type": 2, "coin_before": 0, "coin_after": 1, "action": "load"} for i in range(3)]
            status, r = c.post("event_log", "/v1/event", udr({"log_player_data_common": True, "is_master": True,
                                                              "table_name": "log_player_coin", "list_logs": entries}), session)
            if status == 200:
                with lock: ledger["events"].extend([session[0], e["index"]] for e in entries)
                index += 3
        elif op < 0.80:
            c.post("ranking", "/v1/event", udr({"get_song_ranking": True, "song_id": "cluster_song"}), session)
        elif op < 0.88:
            status, r = c.post("audio_url", "/v1/event", udr({"get_song_downloadable_info": True, "song_id": "cluster_song",
                                                              "is_master": True}), session)
            if status == 200:
                url = r["scriptData"]["data"]["url"]
                target = url[url.index("/files/"):]
                a = rnd.randrange(len(AUDIO) - 1)
                b = min(len(AUDIO) - 1, a + rnd.randrange(1, 300000))
                status, data = c.send("audio_range", "GET", target, headers={"Range": "bytes=%d-%d" % (a, b)})
                if status != 206 or data != AUDIO[a:b + 1]:
                    with lock: failures.append({"kind": "audio_bytes", "at": time.time(), "status": status})
        elif op < 0.93:
            status, r = c.post("upload_url", "/v1/uploads/url", {}, session)
            if status == 200:
                picture = png(rnd.random())
                form = (b"--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"p.png\"\r\n"
                        b"Content-Type: image/png\r\n\r\n" + picture + b"\r\n--B--\r\n")
                url = r["uploadUrl"]
                status, data = c.send("upload", "POST", url[url.index("/files/"):], form,
                                      {"Content-Type": "multipart/form-data; boundary=B"})
                if status == 200:
                    with lock: ledger["uploads"].append([session[0], session[1], r["uploadId"], hashlib.sha256(picture).hexdigest(), len(picture)])
                uploads += 1
                if uploads % 90 == 0:  # a player holds at most 100 uploads: go on as a new one
                    players += 1
                    user = "load-%d-%d-%d" % (os.getpid(), n, players)
                    session = sign_up(c, user) or session
                    index = 0
        else:
            status, reply = c.post("sign_in", "/v1/authenticate", {"userName": user, "password": "pw"})
            if status == 200:
                session = (reply["userId"], reply["authToken"])


def main():
    started = time.time()
    deadline = started + SECONDS
    threads = [threading.Thread(target=worker, args=(n, deadline)) for n in range(WORKERS)]
    for t in threads: t.start()
    for t in threads: t.join()
    elapsed = time.time() - started
    lat = sorted(latencies)
    total = len(lat) + len(failures)
    pct = lambda p: lat[min(len(lat) - 1, int(p * len(lat)))] * 1000 if lat else 0.0
    figures = {"requests": total, "seconds": elapsed, "throughput": total / elapsed, "p50_ms": pct(0.50),
               "p99_ms": pct(0.99), "failed": len(failures), "failed_share": len(failures) / max(1, total),
               "by_kind": counts}
    json.dump({"figures": figures, "failures": failures, "ledger": ledger}, open(OUT, "w"))


main()
