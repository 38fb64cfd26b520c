// SPDX-License-Identifier: MIT
// kelvora-cli run as a user runs it: where options may go, what an unknown
// command or a missing data folder says, and what reaches a pipe.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/file_util.h"
#include "support/result_assertions.h"
#include "support/test_host.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class CliCommands : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(dir); }

  Outcome Run(const std::string& args) {
    const std::string out = dir + "/stdout", err = dir + "/stderr";
    const std::string command = std::string("'") + KELVORA_TEST_BINARY_DIR + "/app/kelvora-cli' " + args + " >'" +
                                out + "' 2>'" + err + "' </dev/null";
    const int raw = std::system(command.c_str());
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.out = engine::ReadFile(out).value_or("");
    o.err = engine::ReadFile(err).value_or("");
    return o;
  }

  std::string dir = testing::MakeTempDir("kelvora-cli");
};

TEST_F(CliCommands, TheDataFolderOptionWorksBeforeAndAfterTheCommand) {
  const std::string data = dir + "/data";
  fs::create_directories(data);
  ASSERT_EQ(Run("prefs set coins --int 7 --data-dir '" + data + "'").status, 0);
  for (const std::string args : {"prefs dump --data-dir '" + data + "'", "prefs --data-dir '" + data + "' dump"}) {
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 0) << args << ": " << o.err;
    EXPECT_EQ(o.out, "coins = int 7\n") << args;
  }
  EXPECT_EQ(Run("prefs get coins --data-dir '" + data + "'").out, "int 7\n");
  fs::create_directories(data + "/analytics");
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(data + "/analytics/events.jsonl", "{\"a\":1}\n{\"b\":2}\n")));
  for (const std::string args : {"analytics tail -n 1 --data-dir '" + data + "'",
                                 "analytics --data-dir '" + data + "' tail -n 1"}) {
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 0) << args << ": " << o.err;
    EXPECT_EQ(o.out, "{\"b\":2}\n") << args;
  }
}

TEST_F(CliCommands, AMissingDataFolderIsAnErrorThatSaysWhere) {
  const std::string missing = dir + "/nonexistent";
  for (const std::string args : {"analytics tail --data-dir '" + missing + "'", "prefs dump --data-dir '" + missing + "'",
                                 "prefs --data-dir '" + missing + "' get coins",
                                 "prefs set coins --int 1 --data-dir '" + missing + "'"}) {
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 1) << args;
    EXPECT_NE(o.err.find("no data folder at " + missing), std::string::npos) << args << ": " << o.err;
    EXPECT_EQ(o.out, "") << args;
  }
  EXPECT_FALSE(fs::exists(missing)) << "nothing is made on the way";
}

TEST_F(CliCommands, UnknownOrMissingCommandsAreNamed) {
  struct Case {
    std::string args;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"bogus", "unknown command 'bogus' (the commands are: prefs, store, analytics, songs, level, beats"},
      {"prefs bogus", "unknown command 'prefs bogus' (the commands of 'prefs' are: dump, get, set, delete)"},
      {"prefs --data-dir /tmp bogus", "unknown command 'prefs bogus'"},
      {"level", "'level' needs a command: check, convert"},
      {"", "a command is needed: prefs,"},
  };
  for (const Case& c : cases) {
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 2) << c.args;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << c.args << ": " << o.err;
  }
}

// Two seconds of clicks at 120 beats a minute as a 16-bit mono WAV file.
std::string ClickTrack() {
  constexpr int rate = 22050, seconds = 3;
  std::vector<std::int16_t> pcm(rate * seconds);
  for (int i = 0; i < static_cast<int>(pcm.size()); ++i) {
    const int inBeat = i % (rate / 2);
    if (inBeat < 600) pcm[i] = static_cast<std::int16_t>(20000 * std::sin(i * 0.3) * (1.0 - inBeat / 600.0));
  }
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t bytes = static_cast<std::uint32_t>(pcm.size() * 2);
  std::string wav = "RIFF" + u32(36 + bytes) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(rate) + u32(rate * 2) +
                    u16(2) + u16(16) + "data" + u32(bytes);
  wav.append(reinterpret_cast<const char*>(pcm.data()), bytes);
  return wav;
}

TEST_F(CliCommands, BeatDetectionWritesNoProgressBarIntoAPipe) {
  const std::string song = dir + "/clicks.wav";
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(song, ClickTrack())));
  const Outcome o = Run("beats detect '" + song + "' --out '" + dir + "/level.json'");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err.find('\r'), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("[#"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find(" beats in "), std::string::npos) << "the summary still comes: " << o.err;
  EXPECT_TRUE(fs::exists(dir + "/level.json"));
}

TEST_F(CliCommands, BeatDetectionOfManySongsWritesALevelEachAndASummary) {
  fs::create_directories(dir + "/songs");
  for (const char* name : {"a.wav", "b.wav"}) ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(dir + "/songs/" + name, ClickTrack())));
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(dir + "/songs/broken.mp3", "not audio")));
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(dir + "/songs/notes.txt", "not a song")));
  const Outcome o = Run("beats detect '" + dir + "/songs' --out-dir '" + dir + "/levels' -j 2");
  // The song that cannot be read is named and fails the run; the others are written all the same.
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_NE(o.err.find("broken.mp3"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("notes.txt"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find('\r'), std::string::npos) << "no progress bar into a pipe: " << o.err;
  EXPECT_NE(o.err.find("2 of 3 songs written"), std::string::npos) << o.err;
  for (const char* stem : {"a", "b"}) {
    const auto level = engine::ReadFile(dir + "/levels/" + stem + ".json");
    ASSERT_TRUE(level.has_value()) << stem;
    EXPECT_NE(level->find("\"songName\": \"" + std::string(stem) + "\""), std::string::npos) << *level;
    EXPECT_NE(o.out.find(std::string(stem) + ".wav: "), std::string::npos) << o.out;
  }
  EXPECT_NE(o.out.find("confidence"), std::string::npos) << o.out;
  const auto summary = engine::ReadFile(dir + "/levels/beats-summary.tsv");
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->rfind("song\tlevel\tbeats\tbpm\tconfidence\n", 0), 0u) << *summary;
  EXPECT_EQ(std::count(summary->begin(), summary->end(), '\n'), 3) << *summary;
  EXPECT_FALSE(fs::exists(dir + "/levels/broken.json"));

  struct Case {
    std::string args, says;
  };
  const std::vector<Case> refused = {
      {"beats detect '" + dir + "/songs/a.wav' '" + dir + "/songs/b.wav'", "need --out-dir"},
      {"beats detect '" + dir + "/songs'", "need --out-dir"},
      {"beats detect '" + dir + "/songs' --out-dir '" + dir + "/x' --out '" + dir + "/x.json'", "are for one song"},
      {"beats detect '" + dir + "/nowhere' --out-dir '" + dir + "/x'", "no such song or folder"},
  };
  for (const Case& c : refused) {
    const Outcome r = Run(c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
  }
}

TEST_F(CliCommands, BeatPlotScoresTheDetectedBeatsAgainstAReference) {
  const std::string song = dir + "/clicks.wav";
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(song, ClickTrack())));
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(dir + "/ref.txt", "0.0\n0.5\n1.0\n1.5\n2.0\n2.5\n")));
  const Outcome o = Run("beats plot '" + song + "' --png '" + dir + "/plot.png' --reference '" + dir + "/ref.txt'");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("F-measure"), std::string::npos) << o.out;
  const auto png = engine::ReadFile(dir + "/plot.png");
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->substr(1, 3), "PNG");
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(dir + "/bad.txt", "0.5\nsoon\n")));
  const Outcome bad = Run("beats plot '" + song + "' --png '" + dir + "/plot2.png' --reference '" + dir + "/bad.txt'");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("cannot read the beats"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace kelvora
