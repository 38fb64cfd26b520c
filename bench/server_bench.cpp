// SPDX-License-Identifier: MIT
// Load runs against the in-process backend service over loopback: sign-in, "get_song_data_all",
// "update_high_score" and the ranking of a song with 1,000,000 scores, on SQLite and PostgreSQL,
// plus 10,000 idle keep-alive connections. The server's threads are pinned to two cores, the
// load generator's to others; figures are throughput and p50/p99 latency counters.
#include <utility>  // before Asio (std::exchange)

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "server/admin.h"
#include "server/console.h"
#include "server/crypto.h"
#include "server/server.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;
using namespace kelvora::server;

constexpr int kServerCores = 2;
// The load generator's threads run on the cores from here on (the servers' are below).
int gClientFirstCore = kServerCores;

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void PinTo(int firstCore, int count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  for (int i = 0; i < count; ++i) CPU_SET((firstCore + i) % std::max(1, cores), &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

fs::path TempDir(const std::string& stem) {
  std::string pattern = (fs::temp_directory_path() / (stem + "-XXXXXX")).string();
  return mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
}

// A throw-away PostgreSQL cluster (as in howto.md), on a free port.
class PgCluster {
 public:
  static std::unique_ptr<PgCluster> Start() {
    const std::string bin = KELVORA_PG_BIN_DIR;
    if (!fs::exists(fs::path(bin) / "initdb")) return nullptr;
    auto c = std::unique_ptr<PgCluster>(new PgCluster());
    c->dir_ = TempDir("kelvora-bench-pg");
    {
      asio::io_context ioc;
      tcp::acceptor a(ioc, {asio::ip::make_address("127.0.0.1"), 0});
      c->port_ = a.local_endpoint().port();
    }
    const bool root = geteuid() == 0;
    const std::string as = root ? "runuser -u postgres -- " : "";
    if (root && std::system(("chown postgres " + c->dir_.string()).c_str()) != 0) return nullptr;
    const std::string data = (c->dir_ / "data").string();
    if (std::system((as + bin + "/initdb -N -D " + data + " -A trust -U kelvora > /dev/null 2>&1").c_str()) != 0) return nullptr;
    // synchronous_commit=off matches SQLite's WAL + synchronous=NORMAL: no flush per commit.
    const std::string start = as + bin + "/pg_ctl -D " + data + " -o \"-p " + std::to_string(c->port_) + " -k " +
                              c->dir_.string() +
                              " -c listen_addresses=127.0.0.1 -c synchronous_commit=off -c max_connections=200"
                              " -c shared_buffers=256MB\" -l " + (c->dir_ / "log").string() + " -w start > /dev/null 2>&1";
    if (std::system(start.c_str()) != 0) return nullptr;
    c->started_ = true;
    return c;
  }
  ~PgCluster() {
    if (started_) {
      const std::string as = geteuid() == 0 ? "runuser -u postgres -- " : "";
      [[maybe_unused]] int rc = std::system((as + std::string(KELVORA_PG_BIN_DIR) + "/pg_ctl -D " + (dir_ / "data").string() +
                                             " -m immediate -w stop > /dev/null 2>&1").c_str());
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string url() const { return "postgres://kelvora@127.0.0.1:" + std::to_string(port_) + "/postgres"; }

 private:
  PgCluster() = default;
  fs::path dir_;
  unsigned short port_ = 0;
  bool started_ = false;
};

// One seeded database and server per engine, kept for every benchmark of that engine.
class Backend {
 public:
  static Backend* Get(bool postgres) {
    static std::mutex mutex;
    static std::unique_ptr<Backend> backends[2];
    std::lock_guard lock(mutex);
    auto& b = backends[postgres ? 1 : 0];
    if (!b) {
      b.reset(new Backend());
      if (!b->Init(postgres)) b.reset();
    }
    return b.get();
  }

  unsigned short port() const { return server_->port(); }
  const std::string& url() const { return url_; }
  const std::string& key() const { return key_; }
  const std::string& secret() const { return secret_; }
  Store& store() { return *store_; }

  std::string Signed(const std::string& target, const std::string& body, const std::string& extraHeaders = "") const {
    const std::string ts = std::to_string(Now());
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nX-Api-Key: " + key_ +
           "\r\nX-Timestamp: " + ts + "\r\nX-Signature: " + HmacSha256Hex(secret_, "POST\n" + target + "\n" + ts + "\n" + body) +
           "\r\n" + extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  // Registers a player through the API and returns the session headers for its events.
  std::string SessionHeaders(const std::string& name) {
    const std::string body = Json{{"displayName", name}, {"userName", name}, {"password", "123"}}.dump();
    const std::string reply = RoundTrip(Signed("/v1/register", body));
    Json j = Json::parse(reply, nullptr, false);
    if (!j.is_object() || !j.contains("userId")) return "";
    return "X-User-Id: " + j["userId"].get<std::string>() + "\r\nX-Session: " + j["authToken"].get<std::string>() + "\r\n";
  }

  std::string RoundTrip(const std::string& raw) {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.connect({asio::ip::make_address("127.0.0.1"), port()});
    asio::write(stream, asio::buffer(raw));
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    return res.body();
  }

  ~Backend() {
    server_.reset();
    store_.reset();
    db_.reset();
    pg_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

 private:
  bool Init(bool postgres) {
    InitCrypto();
    dir_ = TempDir("kelvora-bench");
    std::string url = "sqlite:" + (dir_ / "bench.db").string();
    if (postgres) {
      pg_ = PgCluster::Start();
      if (!pg_) return false;
      url = pg_->url();
    }
    fs::create_directories(dir_ / "seed");
    Json songs = Json::array();
    std::vector<std::string> ids;
    for (int i = 0; i < 50; ++i) {
      const std::string id = "artist-" + std::to_string(i) + "_song-" + std::to_string(i);
      songs.push_back({{"song_id", id}, {"song_name", "Song " + std::to_string(i)}, {"singer_name", "Artist"}});
      ids.push_back(id);
    }
    songs.push_back({{"song_id", "bench_song"}, {"song_name", "Bench"}, {"singer_name", "Bench"}});
    std::ofstream(dir_ / "seed" / "songs.json") << songs.dump();
    std::ofstream(dir_ / "seed" / "lists.json") << Json{{"version", 7}, {"all", ids}, {"new", {ids[0]}}}.dump();
    if (!ImportSongs(url, (dir_ / "seed").string(), (dir_ / "files").string()).ok()) return false;
    url_ = url;
    auto k = CreateApiKey(url);
    if (!k.ok()) return false;
    key_ = k->first;
    secret_ = k->second;
    auto db = OpenDatabase(url);
    if (!db) return false;
    db_ = std::move(*db);
    auto store = Store::Open(*db_, false);
    if (!store.ok()) return false;
    store_ = std::move(*store);
    if (!SeedScores()) return false;

    ServerOptions options;
    options.database = url;
    options.filesDir = (dir_ / "files").string();
    options.ioThreads = kServerCores;
    options.workerThreads = postgres ? 8 : 4;
    options.accessLog = [](const std::string&) {};
    options.idleTimeout = std::chrono::seconds(600);  // the idle run holds connections for minutes
    // The server's threads inherit the affinity of the thread that starts it.
    cpu_set_t saved;
    pthread_getaffinity_np(pthread_self(), sizeof saved, &saved);
    PinTo(0, kServerCores);
    auto server = Server::Start(options);
    pthread_setaffinity_np(pthread_self(), sizeof saved, &saved);
    if (!server.ok()) return false;
    server_ = std::move(*server);
    return true;
  }

  // 1,000,000 scores of 250,000 players on "bench_song", and the best-score rows they imply.
  bool SeedScores() {
    auto& c = store_->connection();
    const std::string now = std::to_string(Now());
    const std::string day = std::to_string(PeriodKey(RankingPeriod::Day, Now()));
    const std::string week = std::to_string(PeriodKey(RankingPeriod::Week, Now()));
    const std::string dayStart = std::to_string(PeriodKey(RankingPeriod::Day, Now()) * 86400);
    const std::string weekStart = std::to_string((PeriodKey(RankingPeriod::Week, Now()) * 7 - 3) * 86400);
    const char* statements[] = {
        "BEGIN",
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 249999)"
        " INSERT INTO players (player_id, user_name, display_name, password_hash, coin, created_at)"
        " SELECT 'b_' || i, 'bench' || i, 'Bench ' || i, 'x', 0, 0 FROM n",
        nullptr,  // scores, below
        nullptr,
        nullptr,
        nullptr,
        "COMMIT",
    };
    const std::string scores =
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999999)"
        " INSERT INTO scores (player_id, song_id, score, star, game_id, os, submitted_at)"
        " SELECT 'b_' || (i % 250000), 'bench_song', CAST(i AS BIGINT) * 7919 % 1000003, 3, 'g', 'A', " + now + " - (i % 1209600) FROM n";
    auto best = [&](const std::string& kind, const std::string& key, const std::string& since) {
      return "INSERT INTO best_scores (song_id, period_kind, period_key, player_id, score, achieved_at, display_name)"
             " SELECT 'bench_song', " + kind + ", " + key + ", s.player_id, MAX(s.score), MIN(s.submitted_at), p.display_name"
             " FROM scores s JOIN players p ON p.player_id = s.player_id"
             " WHERE s.song_id = 'bench_song' AND s.submitted_at >= " + since + " GROUP BY s.player_id, p.display_name";
    };
    const std::string bestAll = best("0", "0", "0");
    const std::string bestDay = best("1", day, dayStart);
    const std::string bestWeek = best("2", week, weekStart);
    statements[2] = scores.c_str();
    statements[3] = bestAll.c_str();
    statements[4] = bestDay.c_str();
    statements[5] = bestWeek.c_str();
    for (const char* sql : statements) {
      if (auto status = c.Execute(sql); !status) {
        std::fprintf(stderr, "seed failed: %s\n", status.error().message.c_str());
        return false;
      }
    }
    // What autovacuum does shortly after a bulk load on PostgreSQL (statistics, and the visibility
    // map that lets index-only scans skip the table), done now so every run starts from it.
    if (auto status = c.Execute(c.engine() == "postgres" ? "VACUUM ANALYZE" : "ANALYZE"); !status) {
      std::fprintf(stderr, "analyze failed: %s\n", status.error().message.c_str());
      return false;
    }
    return true;
  }

  fs::path dir_;
  std::unique_ptr<PgCluster> pg_;
  std::unique_ptr<SqlDatabase> db_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<Server> server_;
  std::string key_, secret_;
  std::string url_;
};

struct LoadResult {
  std::size_t requests = 0;
  std::size_t errors = 0;
  double seconds = 0;
  std::vector<double> latenciesMs;
};

// Keep-alive clients sending request bytes back to back until `total` requests have been
// answered: `connections` of them (0: one per request), client c cycling through requests c,
// c + connections, … — distinct requests where the same bytes again would be a retry.
LoadResult RunLoad(unsigned short port, const std::vector<std::string>& requests, std::size_t total, int clientThreads = 4,
                   std::size_t connections = 0) {
  asio::io_context ioc;
  std::atomic<std::size_t> issued{0};
  std::mutex mutex;
  LoadResult result;
  if (connections == 0 || connections > requests.size()) connections = requests.size();
  auto connection = [&](std::size_t first) -> asio::awaitable<void> {
    boost::system::error_code ec;
    beast::tcp_stream stream(co_await asio::this_coro::executor);
    co_await stream.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                                  asio::redirect_error(asio::use_awaitable, ec));
    std::vector<double> local;
    std::size_t errors = ec ? 1 : 0;
    beast::flat_buffer buffer;
    for (std::size_t next = first; !ec && issued.fetch_add(1) < total;) {
      const std::string& raw = requests[next];
      next = next + connections < requests.size() ? next + connections : first;
      const auto start = std::chrono::steady_clock::now();
      co_await asio::async_write(stream, asio::buffer(raw), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      http::response<http::string_body> res;
      co_await http::async_read(stream, buffer, res, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      local.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (res.result_int() != 200) ++errors;
    }
    if (ec) ++errors;
    std::lock_guard lock(mutex);
    result.errors += errors;
    result.latenciesMs.insert(result.latenciesMs.end(), local.begin(), local.end());
  };
  for (std::size_t c = 0; c < connections; ++c) asio::co_spawn(asio::make_strand(ioc), connection(c), asio::detached);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < clientThreads; ++i) {
    threads.emplace_back([&] {
      PinTo(gClientFirstCore, std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - gClientFirstCore));
      ioc.run();
    });
  }
  for (auto& t : threads) t.join();
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.requests = result.latenciesMs.size();
  return result;
}

void Report(benchmark::State& state, LoadResult r) {
  state.SetIterationTime(r.seconds);
  std::sort(r.latenciesMs.begin(), r.latenciesMs.end());
  auto pct = [&](double p) {
    return r.latenciesMs.empty() ? 0.0 : r.latenciesMs[std::min(r.latenciesMs.size() - 1, static_cast<std::size_t>(p * r.latenciesMs.size()))];
  };
  state.counters["req_per_s"] = r.requests / r.seconds;
  state.counters["p50_ms"] = pct(0.50);
  state.counters["p99_ms"] = pct(0.99);
  state.counters["errors"] = static_cast<double>(r.errors);
  state.counters["requests"] = static_cast<double>(r.requests);
  // Other work on the machine shows in the tail: the figures are read against this.
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load_avg_1m"] = load[0];
}

Backend* BackendOrSkip(benchmark::State& state) {
  Backend* b = Backend::Get(state.range(0) == 1);
  if (!b) state.SkipWithError(state.range(0) == 1 ? "PostgreSQL set-up failed" : "SQLite set-up failed");
  return b;
}

constexpr int kConnections = 64;

void BM_SignIn(benchmark::State& state) {
  Backend* b = BackendOrSkip(state);
  if (!b) return;
  std::vector<std::string> requests;
  for (int i = 0; i < kConnections; ++i) {
    const std::string name = "signin-" + std::to_string(i);
    b->SessionHeaders(name);  // registers it
    requests.push_back(b->Signed("/v1/authenticate", Json{{"userName", name}, {"password", "123"}}.dump()));
  }
  for (auto _ : state) Report(state, RunLoad(b->port(), requests, 40000));
}

std::vector<std::string> EventRequests(Backend* b, const std::string& stem, const Json& data) {
  std::vector<std::string> requests;
  const std::string body = Json{{"eventKey", "UDR"}, {"attributes", {{"data", data}}}}.dump();
  for (int i = 0; i < kConnections; ++i) {
    requests.push_back(b->Signed("/v1/event", body, b->SessionHeaders(stem + std::to_string(i))));
  }
  return requests;
}

void BM_GetSongDataAll(benchmark::State& state) {
  Backend* b = BackendOrSkip(state);
  if (!b) return;
  auto requests = EventRequests(b, "reader-", {{"get_song_data_all", true}, {"version", 1}});
  for (auto _ : state) Report(state, RunLoad(b->port(), requests, 100000));
}

// `count` distinct score submissions from kConnections players (request i from player i % kConnections).
std::vector<std::string> ScoreRequests(Backend* b, std::size_t count) {
  static std::atomic<int> run{0};
  const std::string stem = "scorer-" + std::to_string(run++) + "-";
  std::vector<std::string> sessions;
  for (int i = 0; i < kConnections; ++i) sessions.push_back(b->SessionHeaders(stem + std::to_string(i)));
  std::vector<std::string> requests;
  for (std::size_t i = 0; i < count; ++i) {
    const Json data = {{"update_high_score", true}, {"is_master", true}, {"score", 10000 + i}, {"star", 3},
                       {"song_id", "artist-1_song-1"}, {"game_id", "g"}, {"OS", "Android"}};
    requests.push_back(b->Signed("/v1/event", Json{{"eventKey", "UDR"}, {"attributes", {{"data", data}}}}.dump(),
                                 sessions[i % kConnections]));
  }
  return requests;
}

void BM_UpdateHighScore(benchmark::State& state) {
  Backend* b = BackendOrSkip(state);
  if (!b) return;
  // Every submission its own request (another score, so other bytes): the same signed bytes
  // again would be a retry, stored once.
  for (auto _ : state) Report(state, RunLoad(b->port(), ScoreRequests(b, 40000), 40000, 4, kConnections));
}

// One client asking in turn: the latency of the three boards over 1,000,000 scores.
void BM_RankingOfMillionScores(benchmark::State& state) {
  Backend* b = BackendOrSkip(state);
  if (!b) return;
  const std::string body = Json{{"eventKey", "UDR"}, {"attributes", {{"data", {{"get_song_ranking", true}, {"song_id", "bench_song"}}}}}}.dump();
  static int run = 0;  // a player of its own each repetition (a name registers once)
  std::vector<std::string> one = {b->Signed("/v1/event", body, b->SessionHeaders("ranker-" + std::to_string(run++)))};
  const std::string check = b->RoundTrip(one[0]);
  Json j = Json::parse(check, nullptr, false);
  if (!j.is_object() || j["scriptData"]["data"]["ranking"]["all"].size() != 100 ||
      j["scriptData"]["data"]["ranking"]["all"][0].value("userName", "").rfind("Bench ", 0) != 0) {
    state.SkipWithError(("ranking reply not as expected: " + check.substr(0, 200)).c_str());
    return;
  }
  for (auto _ : state) Report(state, RunLoad(b->port(), one, 2000, 1));
}

// Opens `count` keep-alive connections, one ping on each, holds them all, then pings each
// again on its own connection. Returns {errors, still answering}.
std::pair<std::size_t, std::size_t> HoldIdleConnections(unsigned short port, std::size_t count) {
  asio::io_context ioc;
  std::vector<std::unique_ptr<tcp::socket>> sockets;
  std::size_t errors = 0;
  const std::string ping = "GET /v1/ping HTTP/1.1\r\nHost: x\r\n\r\n";
  auto exchange = [&](tcp::socket& s) {
    boost::system::error_code ec;
    asio::write(s, asio::buffer(ping), ec);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    if (!ec) http::read(s, buffer, res, ec);
    return !ec && res.result_int() == 200;
  };
  for (std::size_t i = 0; i < count; ++i) {
    auto s = std::make_unique<tcp::socket>(ioc);
    boost::system::error_code ec;
    s->connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    if (ec || !exchange(*s)) ++errors;
    sockets.push_back(std::move(s));
  }
  std::size_t stillOpen = 0;
  for (auto& s : sockets) stillOpen += exchange(*s) ? 1 : 0;
  return {errors, stillOpen};
}

// The clients run in a child process, as they would on other machines: one process cannot hold
// both ends of 10,000 connections under the usual 20,000-descriptor limit.
void BM_IdleKeepAliveConnections(benchmark::State& state) {
  Backend* b = BackendOrSkip(state);
  if (!b) return;
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  const std::size_t count = 10000;
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("pipe failed");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      auto [errors, stillOpen] = HoldIdleConnections(b->port(), count);
      const std::size_t out[2] = {errors, stillOpen};
      [[maybe_unused]] auto n = write(fds[1], out, sizeof out);
      _exit(0);
    }
    close(fds[1]);
    std::size_t in[2] = {count, 0};
    const bool got = child > 0 && read(fds[0], in, sizeof in) == static_cast<ssize_t>(sizeof in);
    close(fds[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!got) state.SkipWithError("client process failed");
    state.counters["connections"] = static_cast<double>(count);
    state.counters["errors"] = static_cast<double>(in[0] + (count - in[1]));
    state.counters["still_open"] = static_cast<double>(in[1]);
  }
}


// The console's pages over the million scores: each page fetched 20 times in a row by a signed-in
// operator, as a browser would; the slowest page's median and worst times are reported.
void BM_ConsolePagesOverMillionScores(benchmark::State& state) {
  Backend* b = BackendOrSkip(state);
  if (!b) return;
  auto password = CreateOperator(b->store(), "bench-operator", Now());
  if (!password.ok()) {
    state.SkipWithError(password.error().message.c_str());
    return;
  }
  auto exchange = [&](const std::string& method, const std::string& target, const std::string& cookie,
                      const std::string& body) {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.connect({asio::ip::make_address("127.0.0.1"), b->port()});
    http::request<http::string_body> req{method == "POST" ? http::verb::post : http::verb::get, target, 11};
    req.set(http::field::host, "127.0.0.1");
    if (!cookie.empty()) req.set(http::field::cookie, cookie);
    if (!body.empty()) req.set(http::field::content_type, "application/x-www-form-urlencoded");
    req.body() = body;
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    return res;
  };
  auto login = exchange("POST", "/console/login", "", "name=bench-operator&password=" + *password);
  const std::string setCookie(login[http::field::set_cookie]);
  const std::string cookie = setCookie.substr(0, setCookie.find(';'));
  if (login.result_int() != 303 || cookie.empty()) {
    state.SkipWithError("console sign-in failed");
    return;
  }
  const char* pages[] = {"/console/",           "/console/songs",      "/console/songs/bench_song",
                         "/console/players?q=b_1", "/console/players?q=Bench%201", "/console/players/b_1",
                         "/console/events",     "/console/audit",      "/console/config"};
  for (auto _ : state) {
    double worstMedian = 0, worst = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const char* page : pages) {
      std::vector<double> ms;
      for (int i = 0; i < 20; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        auto res = exchange("GET", page, cookie, "");
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (res.result_int() != 200) {
          state.SkipWithError((std::string("console page failed: ") + page).c_str());
          return;
        }
      }
      std::sort(ms.begin(), ms.end());
      worstMedian = std::max(worstMedian, ms[ms.size() / 2]);
      worst = std::max(worst, ms.back());
      state.counters[std::string("ms ") + page] = ms[ms.size() / 2];
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["slowest_page_median_ms"] = worstMedian;
    state.counters["worst_ms"] = worst;
  }
}

// `nodes` servers on the PostgreSQL backend's database, each on two cores of its own, behind
// HAProxy (two threads on two more cores): the clients talk to HAProxy only.
class HaproxyCluster {
 public:
  static std::unique_ptr<HaproxyCluster> Start(Backend& b, int nodes) {
    auto c = std::unique_ptr<HaproxyCluster>(new HaproxyCluster());
    c->dir_ = TempDir("kelvora-bench-haproxy");
    std::string servers;
    for (int i = 0; i < nodes; ++i) {
      ServerOptions options;
      options.database = b.url();
      options.filesDir = (c->dir_ / "files").string();
      options.ioThreads = kServerCores;
      options.workerThreads = 8;
      options.accessLog = [](const std::string&) {};
      cpu_set_t saved;
      pthread_getaffinity_np(pthread_self(), sizeof saved, &saved);
      PinTo(i * kServerCores, kServerCores);
      auto server = Server::Start(options);
      pthread_setaffinity_np(pthread_self(), sizeof saved, &saved);
      if (!server.ok()) {
        std::fprintf(stderr, "node %d: %s\n", i, server.error().message.c_str());
        return nullptr;
      }
      servers += "  server n" + std::to_string(i) + " 127.0.0.1:" + std::to_string((*server)->port()) + "\n";
      c->nodes_.push_back(std::move(*server));
    }
    {
      asio::io_context ioc;
      tcp::acceptor a(ioc, {asio::ip::make_address("127.0.0.1"), 0});
      c->port_ = a.local_endpoint().port();
    }
    std::ofstream(c->dir_ / "haproxy.cfg")
        << "global\n  maxconn 4000\n  nbthread 2\ndefaults\n  mode http\n  timeout connect 2s\n"
           "  timeout client 60s\n  timeout server 60s\n  option http-keep-alive\nfrontend f\n  bind 127.0.0.1:"
        << c->port_ << "\n  default_backend nodes\nbackend nodes\n  balance roundrobin\n" << servers;
    const int haproxyCore = nodes * kServerCores;
    const std::string cmd = "exec taskset -c " + std::to_string(haproxyCore) + "," + std::to_string(haproxyCore + 1) +
                            " haproxy -f " + (c->dir_ / "haproxy.cfg").string() + " -db > /dev/null 2>&1";
    c->pid_ = fork();
    if (c->pid_ == 0) {
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Ready once it accepts.
    for (int i = 0; i < 100; ++i) {
      asio::io_context ioc;
      tcp::socket probe(ioc);
      boost::system::error_code ec;
      probe.connect({asio::ip::make_address("127.0.0.1"), c->port_}, ec);
      if (!ec) return c;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::fprintf(stderr, "haproxy did not listen on %u: %s\n", c->port_, cmd.c_str());
    return nullptr;
  }
  ~HaproxyCluster() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    nodes_.clear();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  unsigned short port() const { return port_; }
  int firstFreeCore() const { return static_cast<int>(nodes_.size()) * kServerCores + 2; }

 private:
  HaproxyCluster() = default;
  fs::path dir_;
  std::vector<std::unique_ptr<Server>> nodes_;
  unsigned short port_ = 0;
  pid_t pid_ = -1;
};

// Song-list reads (0) or score submissions (1) through HAProxy to 1, 2 or 3 nodes on one
// PostgreSQL database; the ratio of the rates across node counts is the scaling.
void BM_NodesBehindHaproxy(benchmark::State& state) {
  Backend* b = Backend::Get(true);
  if (!b) {
    state.SkipWithError("PostgreSQL set-up failed");
    return;
  }
  const int nodes = static_cast<int>(state.range(0));
  const bool writes = state.range(1) == 1;
  auto cluster = HaproxyCluster::Start(*b, nodes);
  if (!cluster) {
    state.SkipWithError("haproxy missing or the nodes did not start");
    return;
  }
  gClientFirstCore = cluster->firstFreeCore();
  const std::size_t total = writes ? 60000 : 150000;
  auto requests = writes ? ScoreRequests(b, total)
                         : EventRequests(b, "nodes-reader-" + std::to_string(nodes) + "-",
                                         {{"get_song_data_all", true}, {"version", 1}});
  for (auto _ : state) Report(state, RunLoad(cluster->port(), requests, total, 6, kConnections));
  gClientFirstCore = kServerCores;
  state.counters["nodes"] = nodes;
}
BENCHMARK(BM_NodesBehindHaproxy)
    ->ArgNames({"nodes", "writes"})
    ->ArgsProduct({{1, 2, 3}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

#define KELVORA_SERVER_BENCH(fn) \
  BENCHMARK(fn)->ArgName("postgres")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)

KELVORA_SERVER_BENCH(BM_SignIn);
KELVORA_SERVER_BENCH(BM_GetSongDataAll);
KELVORA_SERVER_BENCH(BM_UpdateHighScore);
KELVORA_SERVER_BENCH(BM_RankingOfMillionScores);
KELVORA_SERVER_BENCH(BM_IdleKeepAliveConnections);
KELVORA_SERVER_BENCH(BM_ConsolePagesOverMillionScores);

}  // namespace
