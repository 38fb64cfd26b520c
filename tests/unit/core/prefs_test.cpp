// SPDX-License-Identifier: MIT
// The preference store: typed values, defaults for the wrong type, and saves
// that survive a crash at any moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <vector>

#include "engine/core/file_util.h"
#include "engine/prefs/player_prefs.h"
#include "support/test_host.h"

using namespace engine;
using kelvora::testing::MakeTempDir;

namespace {

TEST(PrefsTest, TypedValuesAndWrongTypeReadsAsDefault) {
  const std::string dir = MakeTempDir();
  {
    PrefsStore s(dir + "/prefs.json");
    s.SetInt("coins", 120);
    s.SetFloat("volume", 0.25f);
    s.SetString("name", "Đạt Nguyễn");
    s.SetFloat("nan", NAN);
    EXPECT_EQ(s.GetInt("coins"), 120);
    EXPECT_EQ(s.GetFloat("coins", 7.5f), 7.5f);
    EXPECT_EQ(s.GetString("coins", "x"), "x");
    EXPECT_EQ(s.GetInt("volume", -1), -1);
    EXPECT_EQ(s.GetInt("missing", 42), 42);
    s.SetString("coins", "many");  // a key holds one type at a time
    EXPECT_EQ(s.GetInt("coins", -1), -1);
    s.SetInt("coins", 120);
    s.Save();
    EXPECT_EQ(s.Flush(), "");
  }
  PrefsStore again(dir + "/prefs.json");
  EXPECT_EQ(again.GetInt("coins"), 120);
  EXPECT_EQ(again.GetFloat("volume"), 0.25f);
  EXPECT_EQ(again.GetString("name"), "Đạt Nguyễn");
  EXPECT_TRUE(std::isnan(again.GetFloat("nan")));
  again.DeleteKey("coins");
  EXPECT_FALSE(again.HasKey("coins"));
  again.DeleteAll();
  EXPECT_FALSE(again.HasKey("volume"));
  std::filesystem::remove_all(dir);
}

TEST(PrefsTest, UnsavedChangesAreWrittenAtShutdown) {
  const std::string dir = MakeTempDir();
  {
    kelvora::testing::TestHost host({.dataDir = dir});
    PlayerPrefs::SetInt("level", 3);
  }
  PrefsStore reread(dir + "/prefs.json");
  EXPECT_EQ(reread.GetInt("level"), 3);
  std::filesystem::remove_all(dir);
}

// A damaged store reads as empty, and its bytes are kept beside it before any
// save can replace them.
TEST(PrefsTest, DamagedFilesReadAsEmptyAndAreKeptAside) {
  const std::string dir = MakeTempDir();
  const std::vector<std::string> bad = {"", "{", "[]",
                                        "{\"format\":\"kelvora-prefs\",\"values\":{\"a\":{\"int\":\"x\"}}}",
                                        "{\"format\":\"other\",\"values\":{}}"};
  for (const std::string& text : bad) {
    ASSERT_EQ(WriteFileAtomically(dir + "/prefs.json", text), "");
    PrefsStore s(dir + "/prefs.json");
    EXPECT_TRUE(s.values().empty()) << text;
    s.SetInt("coins", 5);
    s.Save();
    EXPECT_EQ(s.Flush(), "");
  }
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("prefs.json.damaged-", 0) == 0) kept.push_back(*ReadFile(entry.path().string()));
  }
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> expected = bad;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(kept, expected);
  EXPECT_EQ(PrefsStore(dir + "/prefs.json").GetInt("coins"), 5);
  std::filesystem::remove_all(dir);
}

// A child process saves a large store over and over; the parent kills it at a
// random moment. Whatever the moment, the file on disk must be a whole store:
// either the first version or one of the later ones, never empty or cut short.
TEST(PrefsTest, KillingTheWriterMidSaveNeverLeavesABrokenStore) {
  const std::string dir = MakeTempDir();
  const std::string path = dir + "/prefs.json";
  {
    PrefsStore s(path);
    s.SetInt("generation", 0);
    s.Save();
    ASSERT_EQ(s.Flush(), "");
  }
  std::mt19937 rng(1234);
  for (int round = 0; round < 20; ++round) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      PrefsStore s(path);
      const std::string filler(2000, 'x');
      for (int i = 0; i < 300; ++i) s.SetString("key" + std::to_string(i), filler);
      for (int gen = 1;; ++gen) {
        s.SetInt("generation", gen);
        s.Save();
        s.Flush();
      }
    }
    usleep(std::uniform_int_distribution<int>(200, 20000)(rng));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    auto text = ReadFile(path);
    ASSERT_TRUE(text.has_value()) << "round " << round;
    std::string error;
    auto values = PrefsStore::Parse(*text, &error);
    ASSERT_TRUE(values.has_value()) << "round " << round << ": " << error;
    ASSERT_TRUE(values->contains("generation"));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
