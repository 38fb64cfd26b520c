// SPDX-License-Identifier: MIT
// Crash trials: the game and the authoring tool are killed (SIGKILL) at random moments while they
// write the player's files. Whatever the moment, every file left is a whole one, old or new, and
// reads back; the next start of the game clears what the interrupted writes left behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/file_util.h"
#include "engine/prefs/player_prefs.h"
#include "engine/serial/nrbf.h"
#include "support/result_assertions.h"
#include "support/test_host.h"

extern char** environ;

namespace kelvora::testing {
namespace {

namespace fs = std::filesystem;

const std::string kBin = std::string(KELVORA_TEST_BINARY_DIR) + "/app/";

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Kills the process after `delay`; true when it was still running then.
bool KillAfter(pid_t pid, std::chrono::microseconds delay) {
  const auto until = std::chrono::steady_clock::now() + delay;
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return true;
}

int RunToEnd(const std::vector<std::string>& args) {
  const pid_t pid = Spawn(args);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<engine::PrefsStore::Value> StoredValue(const std::string& prefsPath, const std::string& key) {
  auto text = engine::ReadFile(prefsPath);
  if (!text) return std::nullopt;
  auto values = engine::PrefsStore::Parse(*text);
  if (!values || !values->contains(key)) return std::nullopt;
  return values->at(key);
}

// Every player file under `dir` that the game or the tools write reads back whole.
void ExpectEveryFileWhole(const fs::path& dir) {
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (engine::AtomicWriteTemporaryPid(name)) continue;  // a leftover, never read as the file
    const std::string path = entry.path().string();
    if (name == "prefs.json") {
      auto text = engine::ReadFile(path);
      ASSERT_TRUE(text);
      EXPECT_TRUE(Succeeded(engine::PrefsStore::Parse(*text))) << path;
    } else if (entry.path().extension() == ".dat") {
      auto bytes = engine::ReadFile(path);
      ASSERT_TRUE(bytes);
      const auto decoded = engine::serial::Decode(
          std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
      EXPECT_FALSE(std::holds_alternative<engine::serial::DecodeError>(decoded)) << path;
    } else if (entry.path().extension() == ".json" && path.find("/backend/") == std::string::npos) {
      auto text = engine::ReadFile(path);
      ASSERT_TRUE(text);
      EXPECT_FALSE(nlohmann::json::parse(*text, nullptr, false).is_discarded()) << path;
    }
  }
}

int CountTemporaries(const fs::path& dir) {
  int n = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (engine::AtomicWriteTemporaryPid(entry.path().filename().string())) ++n;
  }
  return n;
}

TEST(CrashTrials, ToolWritesKilledAtRandomLeaveTheOldOrTheNewFile) {
  const std::string dir = MakeTempDir("kelvora-crash");
  const std::string cli = kBin + "kelvora-cli";
  const std::string prefsPath = dir + "/prefs.json";
  const std::string store = dir + "/list.dat";
  ASSERT_EQ(RunToEnd({cli, "prefs", "set", "generation", "--int", "0", "--data-dir", dir}), 0);
  ASSERT_EQ(RunToEnd({cli, "store", "write", store, "--strings", "g0,a,b"}), 0);
  std::mt19937 rng(20261225);
  int killed = 0;
  std::string storeBefore = "g0";
  for (int trial = 1; trial <= 76; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(rng));
    const auto before = StoredValue(prefsPath, "generation");
    ASSERT_TRUE(before);
    if (trial % 2 == 0) {
      killed += KillAfter(Spawn({cli, "prefs", "set", "generation", "--int", std::to_string(trial), "--data-dir", dir}), delay);
      const auto after = StoredValue(prefsPath, "generation");
      ASSERT_TRUE(after) << "the store was cut short";
      EXPECT_TRUE(*after == *before || *after == engine::PrefsStore::Value(trial));
    } else {
      killed += KillAfter(Spawn({cli, "store", "write", store, "--strings", "g" + std::to_string(trial) + ",a,b"}), delay);
      auto bytes = engine::ReadFile(store);
      ASSERT_TRUE(bytes);
      const auto decoded =
          engine::serial::Decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
      const auto* list = std::get_if<engine::serial::StringList>(&decoded);
      ASSERT_TRUE(list) << "the list store was cut short";
      ASSERT_EQ(list->items.size(), 3u);
      const std::string first = list->items[0];
      EXPECT_TRUE(first == "g" + std::to_string(trial) || first == storeBefore)
          << first;
      storeBefore = first;
    }
  }
  EXPECT_GT(killed, 0) << "no trial was cut short: the delays are too long to test anything";
  ExpectEveryFileWhole(dir);
  fs::remove_all(dir);
}

TEST(CrashTrials, TheGameKilledAtRandomDuringRunsKeepsEveryFileWhole) {
  const std::string dir = MakeTempDir("kelvora-crash-game");
  const std::string game = kBin + "kelvora";
  std::mt19937 rng(7);
  int killed = 0;
  const int trials = 26;
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    // Boot, sign-in, the song list, a played song with its score and event logs.
    const pid_t pid = Spawn({game, "--headless", "--data-dir", dir, "--device-id", "crash-device", "--song",
                             "luna-vale_midnight-harbor", "--autoplay", "--ads", "never", "--quit-after", "900"});
    ASSERT_GT(pid, 0);
    killed += KillAfter(pid, std::chrono::microseconds(std::uniform_int_distribution<int>(20000, 700000)(rng)));
    ExpectEveryFileWhole(dir);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(killed, trials / 2);
  // A start that runs to its end leaves no temporaries, whatever the kills left.
  ASSERT_EQ(RunToEnd({game, "--headless", "--data-dir", dir, "--device-id", "crash-device", "--quit-after", "1"}), 0);
  EXPECT_EQ(CountTemporaries(dir), 0);
  EXPECT_TRUE(StoredValue(dir + "/prefs.json", "gs_server_key"));
  ExpectEveryFileWhole(dir);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvora::testing
