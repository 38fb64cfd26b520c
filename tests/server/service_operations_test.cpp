// SPDX-License-Identifier: MIT
// What an operator runs the service with: liveness, readiness and the metrics scrape; the
// configuration file; the access log reopened for rotation; and the real program's graceful
// stop on SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <map>
#include <thread>
#include <regex>

#include "server/access_log.h"
#include "server/config_file.h"
#include "server_fixture.h"

namespace kelvora::server::testing {
namespace {

// "name{labels} value" lines of a Prometheus text scrape, by everything before the value.
std::map<std::string, double> ParseScrape(const std::string& text) {
  std::map<std::string, double> samples;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto space = line.rfind(' ');
    samples[line.substr(0, space)] = std::stod(line.substr(space + 1));
  }
  return samples;
}

class ServiceEndpoints : public ServerFixture {
 protected:
  void Configure(ServerOptions& options) override { options.api.maxFailuresPerUser = 2; }
};

TEST_P(ServiceEndpoints, HealthReadinessAndMetricsTellWhatTheServerDid) {
  Reply health = client_->Send("GET", "/healthz", "");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.json["ok"], true);
  Reply ready = client_->Send("GET", "/readyz", "");
  EXPECT_EQ(ready.status, 200) << ready.body;
  EXPECT_EQ(ready.json["schema"], Store::LatestSchemaVersion());
  EXPECT_EQ(client_->Send("POST", "/metrics", "").status, 405);

  Session s = Register("metrics-player");
  ASSERT_FALSE(s.token.empty());
  EXPECT_EQ(Event(s, {{"get_song_data_all", true}, {"version", 0}}).status, 200);
  EXPECT_EQ(Score(s, "nova_first-light", 500).status, 200);
  const Json wrong = {{"userName", "metrics-player"}, {"password", "999"}};
  EXPECT_EQ(Post("/v1/authenticate", wrong).status, 401);
  EXPECT_EQ(Post("/v1/authenticate", wrong).status, 401);
  EXPECT_EQ(Post("/v1/authenticate", wrong).status, 429);
  EXPECT_EQ(client_->Send("GET", "/no/such/path", "").status, 404);

  Reply scrape = client_->Send("GET", "/metrics", "");
  ASSERT_EQ(scrape.status, 200);
  EXPECT_EQ(scrape.headers["Content-Type"].rfind("text/plain; version=0.0.4", 0), 0u);
  auto m = ParseScrape(scrape.body);
  const struct {
    const char* sample;
    double value;
  } expected[] = {
      {R"(kelvora_requests_total{operation="register",status="200"})", 1},
      {R"(kelvora_requests_total{operation="get_song_data_all",status="200"})", 1},
      {R"(kelvora_requests_total{operation="update_high_score",status="200"})", 1},
      {R"(kelvora_requests_total{operation="authenticate",status="401"})", 2},
      {R"(kelvora_requests_total{operation="authenticate",status="429"})", 1},
      {R"(kelvora_requests_total{operation="other",status="404"})", 1},
      {R"(kelvora_requests_total{operation="healthz",status="200"})", 1},
      {R"(kelvora_requests_total{operation="metrics",status="405"})", 1},
      {R"(kelvora_sign_ins_total{kind="register",result="ok"})", 1},
      {R"(kelvora_sign_ins_total{kind="authenticate",result="refused"})", 2},
      {R"(kelvora_sign_ins_total{kind="authenticate",result="rate_limited"})", 1},
      {"kelvora_rate_limited_total", 1},
      {"kelvora_open_connections", 1},
      {"kelvora_db_pool_connections", 2},
      {R"(kelvora_request_duration_seconds_count{operation="authenticate"})", 3},
      {R"(kelvora_request_duration_seconds_bucket{operation="authenticate",le="+Inf"})", 3},
  };
  for (const auto& e : expected) {
    ASSERT_TRUE(m.count(e.sample)) << e.sample << " missing from\n" << scrape.body;
    EXPECT_EQ(m[e.sample], e.value) << e.sample;
  }
  // Every request but the two answered on the I/O thread waited for a connection once.
  EXPECT_GE(m["kelvora_db_pool_wait_seconds_count"], 7);
  // The song list's background refresh may hold a connection at the moment of the scrape.
  EXPECT_GE(m["kelvora_db_pool_busy"], 0);
  EXPECT_LE(m["kelvora_db_pool_busy"], 2);
  EXPECT_GE(m["kelvora_db_pool_queued"], 0);
  // Buckets are cumulative.
  double previous = 0;
  for (const char* le : {"0.0005", "0.001", "0.01", "0.1", "1", "2.5", "+Inf"}) {
    const double n = m[std::string(R"(kelvora_request_duration_seconds_bucket{operation="register",le=")") + le + "\"}"];
    EXPECT_GE(n, previous) << le;
    previous = n;
  }
  EXPECT_EQ(previous, 1);
  // No label holds a raw path: a client cannot make the scrape grow.
  EXPECT_EQ(scrape.body.find("/no/such"), std::string::npos);
}

TEST_P(ServiceEndpoints, NotReadyWhileTheSchemaIsBehindThisBuild) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  ASSERT_TRUE(Succeeded(store->connection().Execute("DELETE FROM schema_version WHERE version = " +
                                                     std::to_string(Store::LatestSchemaVersion()))));
  Reply ready = client_->Send("GET", "/readyz", "");
  EXPECT_EQ(ready.status, 503);
  EXPECT_EQ(ready.ErrorCode(), "UNAVAILABLE");
  EXPECT_NE(ready.body.find("this server needs " + std::to_string(Store::LatestSchemaVersion())), std::string::npos)
      << ready.body;
  EXPECT_EQ(client_->Send("GET", "/healthz", "").status, 200) << "the process still serves";
}

// A stop while a request runs: the request is answered, then the server closes.
class GracefulStop : public ServerFixture {
 protected:
  void Configure(ServerOptions& options) override {
    options.api.catalogueCheckMs = 0;  // no background work: a busy connection is the request's
    options.api.passwordCost = {.opsLimit = 4, .memLimitBytes = 64u << 20};  // a slow registration
  }
};

TEST_P(GracefulStop, ARequestInFlightIsAnsweredBeforeTheServerStops) {
  Reply slow;
  std::thread client([&] {
    slow = Post("/v1/register", {{"displayName", "late"}, {"userName", "late"}, {"password", "123"}});
  });
  Client watcher(server_->port());
  bool busy = false;
  for (int i = 0; i < 2000 && !busy; ++i) {
    busy = ParseScrape(watcher.Send("GET", "/metrics", "").body)["kelvora_db_pool_busy"] >= 1;
  }
  ASSERT_TRUE(busy) << "the registration never reached a worker";
  const unsigned short port = server_->port();
  server_->Stop();
  client.join();
  EXPECT_EQ(slow.status, 200) << slow.body;
  EXPECT_EQ(Rows("players"), 1);
  Client after(port);
  EXPECT_EQ(after.Send("GET", "/healthz", "").status, 0) << "a stopped server accepts nothing";
}

INSTANTIATE_TEST_SUITE_P(Engines, GracefulStop, ::testing::Values(DbEngine::Sqlite), DbEngineName);

INSTANTIATE_TEST_SUITE_P(Engines, ServiceEndpoints, ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres), DbEngineName);

TEST(ServeConfigFile, ReadsSettingsAndNamesTheLineOfEveryMistake) {
  auto ok = ParseConfig(
      "# kelvora-server\n\nlisten = 0.0.0.0:8080\ndb = \"postgres://u@h/db?x=1#y\"  # primary\n"
      "public-url=https://games.example.org\r\nquiet = true\nfiles = \"a \\\"b\\\" \\\\c\"\n",
      "f.conf");
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  const std::vector<std::pair<std::string, std::string>> want = {{"listen", "0.0.0.0:8080"},
                                                                 {"db", "postgres://u@h/db?x=1#y"},
                                                                 {"public-url", "https://games.example.org"},
                                                                 {"quiet", "true"},
                                                                 {"files", "a \"b\" \\c"}};
  ASSERT_EQ(ok->size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ((*ok)[i].name, want[i].first);
    EXPECT_EQ((*ok)[i].value, want[i].second);
  }
  EXPECT_EQ((*ok)[1].line, 4);

  const struct {
    const char* text;
    const char* reason;
  } bad[] = {
      {"listen 8080\n", "f.conf:1: expected name = value"},
      {"\n\nListen = x\n", "f.conf:3: a setting's name"},
      {"db = \"sqlite:x\n", "f.conf:1: unterminated string"},
      {"db = \"x\" y\n", "f.conf:1: text after the closing quote"},
      {"db = \"\\n\"\n", "f.conf:1: only"},
      {"db =   # nothing\n", "f.conf:1: no value for db"},
      {"workers = 2\nworkers = 3\n", "f.conf:2: workers is set twice"},
  };
  for (const auto& b : bad) {
    auto r = ParseConfig(b.text, "f.conf");
    ASSERT_FALSE(r.ok()) << b.text;
    EXPECT_EQ(r.error().message.rfind(b.reason, 0), 0u) << r.error().message;
  }
  EXPECT_FALSE(ReadConfigFile("/nonexistent/kelvora.conf").ok());
}

TEST(AccessLogFile, ReopenSendsLaterLinesToTheNewFileOfThatPath) {
  const fs::path dir = MakeTempDir("kelvora-access-log");
  const std::string path = (dir / "access.log").string();
  auto opened = LineWriter::OpenFile(path);
  ASSERT_TRUE(Succeeded(opened));
  std::unique_ptr<LineWriter> writer = std::move(*opened);
  writer->Write("first");
  writer->Flush();
  fs::rename(path, path + ".1");  // what logrotate does before its SIGHUP
  writer->Write("second");
  EXPECT_TRUE(writer->Reopen());
  writer->Write("third");
  writer->Flush();
  std::ifstream old(path + ".1"), fresh(path);
  std::stringstream a, b;
  a << old.rdbuf();
  b << fresh.rdbuf();
  EXPECT_EQ(a.str(), "first\nsecond\n");
  EXPECT_EQ(b.str(), "third\n");
  const auto refused = LineWriter::OpenFile((dir / "no" / "such" / "dir.log").string());
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("cannot open"), std::string::npos);
  writer.reset();
  fs::remove_all(dir);
}

// The real kelvora-server program, its standard output read until it says it listens.
class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      std::vector<char*> argv;
      static std::string program = std::string(KELVORA_TEST_BINARY_DIR) + "/app/kelvora-server";
      argv.push_back(program.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    fd_ = out[0];
  }
  ~ServerProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  // Reads output until `text` shows (true) or the program ends or 20 s pass (false).
  bool WaitFor(const std::string& text) {
    for (int waited = 0; output_.find(text) == std::string::npos; ++waited) {
      pollfd p{fd_, POLLIN, 0};
      if (waited > 200 || ::poll(&p, 1, 100) < 0) return false;
      if (p.revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return output_.find(text) != std::string::npos;
      output_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  int Signal(int sig) { return ::kill(pid_, sig); }
  // The exit status, after reading the rest of the output.
  int Wait() {
    WaitFor("\x01never");
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool exited_ = false;
  std::string output_;
};

TEST(ServeProgram, ConfigFileFlagsOverrideItSighupRotatesSigtermStopsWithStatusZero) {
  const fs::path dir = MakeTempDir("kelvora-serve-program");
  const unsigned short port = FreePort();
  const std::string db = "sqlite:" + (dir / "server.db").string();
  ASSERT_TRUE(InitDatabase(db).ok());
  WriteText(dir / "serve.conf", "# test\nlisten = 127.0.0.1:1\ndb = \"" + db + "\"\nfiles = " +
                                    (dir / "files").string() + "\naccess-log = " + (dir / "access.log").string() +
                                    "\nlog-format = json\nworkers = 1\n");
  {
    ServerProcess server({"serve", "--config", (dir / "serve.conf").string(), "--listen",
                          "127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(server.WaitFor("listening on")) << server.output();
    EXPECT_NE(server.output().find(":" + std::to_string(port)), std::string::npos) << "the flag wins over the file";
    Client client(port);
    EXPECT_EQ(client.Send("GET", "/healthz", "").status, 200);
    // The line is written after the reply, by the log's own thread.
    const auto logged = [&](const fs::path& file, const std::string& path) {
      for (int i = 0; i < 500; ++i) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find(path) != std::string::npos) return true;
        usleep(10000);
      }
      return false;
    };
    ASSERT_TRUE(logged(dir / "access.log", "/healthz"));
    fs::rename(dir / "access.log", dir / "access.log.1");
    ASSERT_EQ(server.Signal(SIGHUP), 0);
    // The reopen is done before the next signal is taken; a request after it lands in the new file.
    for (int i = 0; i < 100 && !fs::exists(dir / "access.log"); ++i) usleep(10000);
    EXPECT_EQ(client.Send("GET", "/readyz", "").status, 200);
    EXPECT_TRUE(logged(dir / "access.log", "/readyz"));
    ASSERT_EQ(server.Signal(SIGTERM), 0);
    EXPECT_EQ(server.Wait(), 0) << server.output();
    EXPECT_NE(server.output().find("stopped"), std::string::npos);
    std::ifstream old(dir / "access.log.1"), fresh(dir / "access.log");
    std::stringstream a, b;
    a << old.rdbuf();
    b << fresh.rdbuf();
    EXPECT_NE(a.str().find("/healthz"), std::string::npos) << a.str();
    EXPECT_EQ(b.str().rfind("{\"remote\"", 0), 0u) << "JSON format: the object alone: " << b.str();
    EXPECT_NE(b.str().find("/readyz"), std::string::npos) << b.str();
  }
  const struct {
    std::string config;
    std::string reason;
  } bad[] = {
      {"colour = blue\n", "serve.conf:1: unknown setting 'colour'"},
      {"\nworkers = 0\n", "serve.conf:2: --workers: Value 0 not in range"},
      {"log-format = xml\n", "serve.conf:1: --log-format"},
      {"listen = nowhere\n", "--listen must be ADDR:PORT"},
  };
  for (const auto& b : bad) {
    WriteText(dir / "serve.conf", b.config);
    ServerProcess server({"serve", "--config", (dir / "serve.conf").string()});
    EXPECT_EQ(server.Wait(), 2) << b.config << server.output();
    EXPECT_NE(server.output().find(b.reason), std::string::npos) << server.output();
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvora::server::testing
