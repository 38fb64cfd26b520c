// SPDX-License-Identifier: MIT
// Crash trials of the backend service: kelvora-server is killed (SIGKILL) at random moments while
// a client submits scores and event-log entries, then started again on the same database. Every
// write the client saw acknowledged is stored, exactly once.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "server/server_fixture.h"

extern char** environ;

namespace kelvora::server::testing {
namespace {

const std::string kServerBin = std::string(KELVORA_TEST_BINARY_DIR) + "/app/kelvora-server";

// Output of a short admin command; empty when it failed.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  return ::pclose(pipe) == 0 ? out : std::string();
}

std::string WordAfter(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return "";
  std::size_t start = text.find_first_not_of(' ', at + label.size());
  return text.substr(start, text.find('\n', start) - start);
}

class ServerCrashTrials : public ::testing::TestWithParam<DbEngine> {
 protected:
  void SetUp() override {
    if (!fs::exists(kServerBin)) GTEST_SKIP() << "kelvora-server not built at " << kServerBin;
    ASSERT_TRUE(InitCrypto());
    dir_ = MakeTempDir("kelvora-server-crash");
    database_.Open(GetParam(), "sqlite:" + (dir_ / "server.db").string());
    if (HasFatalFailure() || IsSkipped()) return;
    db_ = database_.url();
    WriteText(dir_ / "seed" / "songs.json", R"([{"song_id":"crash_song","song_name":"Crash","singer_name":"Trial"}])");
    WriteText(dir_ / "seed" / "lists.json", R"({"version":1,"all":["crash_song"],"new":[]})");
    const std::string common = " --db '" + db_ + "'";
    const std::string key = " --secrets-key '" + (dir_ / "secrets.key").string() + "'";
    ASSERT_FALSE(RunCommand(kServerBin + " init" + common + key).empty());
    ASSERT_FALSE(RunCommand(kServerBin + " import-songs '" + (dir_ / "seed").string() + "' --not-new --files '" +
                            (dir_ / "files").string() + "'" + common).empty());
    const std::string keys = RunCommand(kServerBin + " keys create" + common + key);
    apiKey_ = WordAfter(keys, "key ");
    apiSecret_ = WordAfter(keys, "secret ");
    ASSERT_FALSE(apiKey_.empty() || apiSecret_.empty()) << keys;
    port_ = FreePort();
  }

  void TearDown() override {
    Kill();
    database_.Close();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  bool Start() {
    const std::vector<std::string> args = {kServerBin, "serve", "--listen", "127.0.0.1:" + std::to_string(port_),
                                           "--db", db_, "--files", (dir_ / "files").string(),
                                           "--secrets-key", (dir_ / "secrets.key").string(), "--quiet"};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (dir_ / "server.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const bool spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) return false;
    // Ready once it answers; a start takes well under a second, the bound allows for a busy machine.
    Client probe(port_);
    for (int i = 0; i < 300; ++i) {
      if (probe.Send("GET", "/healthz", "").status == 200) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  Reply Post(Client& client, const std::string& target, const Json& body, const Session* s = nullptr) {
    const std::string text = body.dump();
    const std::string ts = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                              std::chrono::system_clock::now().time_since_epoch()).count());
    std::vector<std::pair<std::string, std::string>> headers = {
        {"X-Api-Key", apiKey_}, {"X-Timestamp", ts},
        {"X-Signature", HmacSha256Hex(apiSecret_, "POST\n" + target + "\n" + ts + "\n" + text)},
        {"Content-Type", "application/json"}};
    if (s) {
      headers.emplace_back("X-User-Id", s->userId);
      headers.emplace_back("X-Session", s->token);
    }
    return client.Send("POST", target, text, headers);
  }

  fs::path dir_;
  TestDatabase database_;
  std::string db_, apiKey_, apiSecret_;
  unsigned short port_ = 0;
  pid_t pid_ = -1;
};

TEST_P(ServerCrashTrials, AcknowledgedWritesSurviveKillsUnderLoad) {
  ASSERT_TRUE(Start());
  Client client(port_);
  Reply reg = Post(client, "/v1/register", {{"displayName", "p"}, {"userName", "crash-player"}, {"password", "123"}});
  ASSERT_EQ(reg.status, 200) << reg.body;
  const Session s{reg.json["userId"], reg.json["authToken"]};

  std::vector<std::int64_t> ackedScores, ackedEntries;
  std::int64_t next = 1;
  std::mt19937 random(std::random_device{}());
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<bool> stop{false};
    // Writes go on while the server dies and until the client has seen it gone for a moment.
    std::thread writer([&] {
      Client c(port_);
      int failures = 0;
      while (!stop && failures < 20) {
        const std::int64_t n = next++;
        const Json data = n % 2 ? Json{{"update_high_score", true}, {"is_master", true}, {"score", n}, {"star", 1},
                                       {"song_id", "crash_song"}, {"game_id", "g"}, {"OS", "A"}}
                                : Json{{"log_player_data_common", true}, {"table_name", "log_player_coin"},
                                       {"list_logs", {{{"index", n}, {"type", 2}, {"coin_before", n},
                                                       {"coin_after", n + 5}, {"action", "Play x"}}}}};
        Reply r = Post(c, "/v1/event", {{"eventKey", "UDR"}, {"attributes", {{"data", data}}}}, &s);
        if (r.status == 200) {
          (n % 2 ? ackedScores : ackedEntries).push_back(n);
          failures = 0;
        } else if (r.status == 0) {
          ++failures;
        }
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + random() % 450));
    Kill();
    stop = true;
    writer.join();
    ASSERT_TRUE(Start()) << "round " << round;
  }
  ASSERT_GT(ackedScores.size(), 0u);
  ASSERT_GT(ackedEntries.size(), 0u);

  auto db = OpenDatabase(db_);
  ASSERT_TRUE(Succeeded(db));
  auto store = Store::Open(**db, false);
  ASSERT_TRUE(store.ok());
  auto& conn = (*store)->connection();
  ASSERT_TRUE(Succeeded(conn.Prepare("score_rows", "SELECT COUNT(*) FROM scores WHERE player_id = $1 AND score = $2")));
  ASSERT_TRUE(
      Succeeded(conn.Prepare("entry_rows", "SELECT COUNT(*) FROM event_logs WHERE player_id = $1 AND entry_index = $2")));
  auto rows = [&](const char* statement, std::int64_t n) {
    const SqlValue params[] = {s.userId, n};
    auto r = conn.Run(statement, params);
    return r.ok() ? r.value().rows.at(0).Int(0) : -1;
  };
  int lost = 0;
  for (std::int64_t n : ackedScores) lost += rows("score_rows", n) != 1;
  for (std::int64_t n : ackedEntries) lost += rows("entry_rows", n) != 1;
  EXPECT_EQ(lost, 0) << "of " << ackedScores.size() << " scores and " << ackedEntries.size() << " entries acknowledged";
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerCrashTrials, ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres), DbEngineName);

}  // namespace
}  // namespace kelvora::server::testing
