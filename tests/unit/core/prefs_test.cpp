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
#include <functional>
#include <random>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/file_util.h"
#include "engine/core/game_object.h"
#include "engine/prefs/player_prefs.h"
#include "support/result_assertions.h"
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
    EXPECT_TRUE(Succeeded(s.Flush()));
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

// The writer keeps its own copy of the store and replays the saved changes on it: after any
// mix of sets, deletes and clears, saved in bursts or one by one, the file holds what the game
// holds.
TEST(PrefsTest, TheFileHoldsTheGamesValuesAfterAnyMixOfChangesAndSaves) {
  struct Case {
    const char* what;
    std::function<void(PrefsStore&)> changes;
  };
  const std::vector<Case> cases = {
      {"a burst of song values, each saved",
       [](PrefsStore& s) {
         for (int i = 0; i < 5000; ++i) {
           s.SetInt("high_score_" + std::to_string(i), i);
           s.SetString("song_state_" + std::to_string(i), "unlocked");
           s.Save();
         }
       }},
      {"deletes after sets, saved together",
       [](PrefsStore& s) {
         s.SetInt("a", 1);
         s.SetInt("b", 2);
         s.DeleteKey("a");
         s.SetFloat("c", 0.5f);
         s.Save();
       }},
      {"a clear between saves keeps only what follows it",
       [](PrefsStore& s) {
         s.SetInt("old", 1);
         s.Save();
         s.SetInt("older", 2);
         s.DeleteAll();
         s.SetString("new", "x");
         s.Save();
         s.SetInt("newer", 3);
         s.Save();
       }},
      {"a key that changes type and comes back",
       [](PrefsStore& s) {
         s.SetInt("k", 1);
         s.Save();
         s.SetString("k", "one");
         s.DeleteKey("k");
         s.Save();
         s.SetFloat("k", 2.5f);
         s.Save();
       }},
      {"batches of texts in and out of key order, over stored keys, a key twice",
       [](PrefsStore& s) {
         s.SetStrings({{"k", "batch"}, {"b", "1"}, {"a", "2"}, {"b", "3"}});
         s.Save();
         std::vector<std::pair<std::string, std::string>> ordered;
         for (int i = 0; i < 3000; ++i) ordered.emplace_back("b" + std::to_string(1000 + i), "text " + std::to_string(i));
         std::sort(ordered.begin(), ordered.end());
         ordered.emplace(ordered.begin() + 1500, "kept_from_before", "replaced");
         s.SetStrings(ordered);
         s.Save();
         EXPECT_EQ(s.GetString("b"), "3");
         EXPECT_EQ(s.GetString("k"), "batch");
         EXPECT_EQ(s.GetString("kept_from_before"), "replaced");
         EXPECT_EQ(s.GetString("b3999"), "text 2999");
         EXPECT_EQ(s.values().size(), 3004u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = MakeTempDir();
    {
      PrefsStore first(dir + "/prefs.json");
      first.SetInt("kept_from_before", 7);
      first.SetInt("k", 0);
      first.Save();
      ASSERT_TRUE(Succeeded(first.Flush()));
    }
    PrefsStore s(dir + "/prefs.json");
    c.changes(s);
    ASSERT_TRUE(Succeeded(s.Flush()));
    auto onDisk = PrefsStore::Parse(*ReadFile(dir + "/prefs.json"));
    ASSERT_TRUE(Succeeded(onDisk));
    EXPECT_TRUE(*onDisk == s.values());
    std::filesystem::remove_all(dir);
  }
}

// A frame that never ends must not keep the game from quitting: a quit signal ends the
// process within a second or so, with the saves made before it on disk.
TEST(PrefsTest, AQuitSignalEndsAGameStuckInAFrameWithItsSavesOnDisk) {
  const std::string dir = MakeTempDir();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct Stuck : engine::Component {
      int fd = -1;
      void Update() override {
        engine::PlayerPrefs::SetInt("saved_before_the_signal", 42);
        engine::PlayerPrefs::Save();
        [[maybe_unused]] auto n = ::write(fd, "x", 1);
        for (;;) pause();
      }
    };
    engine::HostOptions options;
    options.dataDir = dir;
    options.contentDir = KELVORA_TEST_CONTENT_DIR;
    options.deviceId = "stuck";
    auto host = engine::Host::Create(options);
    if (!host) _exit(3);
    engine::GameObject::Create("Stuck").AddComponent<Stuck>().fd = ready[1];
    (*host)->Run();
    _exit(4);  // the stuck frame never returns
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  kill(pid, SIGTERM);
  int status = 0;
  pid_t done = 0;
  // Generous: this checks that the process ends, not how fast.
  for (int i = 0; i < 1000 && done == 0; ++i) {
    done = waitpid(pid, &status, WNOHANG);
    if (done == 0) usleep(10000);
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the game ignored the quit signal";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  PrefsStore reread(dir + "/prefs.json");
  EXPECT_EQ(reread.GetInt("saved_before_the_signal"), 42);
  std::filesystem::remove_all(dir);
}

// Temporaries of writes a crash interrupted are removed when the game starts; those of a writer
// still running, and files that only look alike, stay.
TEST(PrefsTest, StartingTheGameRemovesTemporariesOfInterruptedWrites) {
  const std::string dir = MakeTempDir();
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone);
  const std::string alive = std::to_string(getpid());
  const std::vector<std::pair<std::string, bool>> files = {
      {"." + std::string("prefs.json.tmp") + dead + "_0", false},
      {"downloads/.song.mp3.tmp" + dead + "_12", false},
      {"a/b/.list.dat.tmp" + dead + "_3", false},
      {".prefs.json.tmp" + alive + "_1", true},  // this process is still running
      {"prefs.json.tmp" + dead + "_0", true},    // not one of our names
      {".notes.tmp", true},
      {".x.tmp" + dead + "_", true},
  };
  for (const auto& [name, kept] : files) {
    std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
    ASSERT_TRUE(Succeeded(WriteFileAtomically(dir + "/" + name, "half")));
  }
  { kelvora::testing::TestHost host({.dataDir = dir}); }
  for (const auto& [name, kept] : files) EXPECT_EQ(std::filesystem::exists(dir + "/" + name), kept) << name;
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
    ASSERT_TRUE(Succeeded(WriteFileAtomically(dir + "/prefs.json", text)));
    PrefsStore s(dir + "/prefs.json");
    EXPECT_TRUE(s.values().empty()) << text;
    s.SetInt("coins", 5);
    s.Save();
    EXPECT_TRUE(Succeeded(s.Flush()));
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
    ASSERT_TRUE(Succeeded(s.Flush()));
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
        (void)s.Flush();
      }
    }
    usleep(std::uniform_int_distribution<int>(200, 20000)(rng));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    auto text = ReadFile(path);
    ASSERT_TRUE(text.has_value()) << "round " << round;
    auto values = PrefsStore::Parse(*text);
    ASSERT_TRUE(Succeeded(values)) << "round " << round;
    ASSERT_TRUE(values->contains("generation"));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
