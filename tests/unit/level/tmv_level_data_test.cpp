// SPDX-License-Identifier: MIT
// Level files: the short-key rewrite and its side effects on values, the number rules, texts that
// are not levels, and where the loader takes a level from (download, built-in, neither).
#include "game/tmv_level_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "support/result_assertions.h"
#include "support/test_host.h"

namespace kelvora {
namespace {

std::vector<float> Times(const TMVLevelData& level) {
  std::vector<float> out;
  for (const TMVNoteData& n : level.listNotesData) out.push_back(n.timePlay);
  return out;
}

struct LevelCase {
  const char* name;
  const char* text;
  float startTime;
  float endTime;
  const char* songName;
  std::vector<float> notes;
};

TEST(TMVLevelDataText, ReadsLongShortAndMixedKeysWithTheNumberRules) {
  const std::vector<LevelCase> cases = {
      {"long names", R"({"songName":"Pocket Thunder","singer":"Ashby Row","start_time":1.25,"end_time":60,
                         "num_note":3,"notes":[1.5,2,2.5]})",
       1.25f, 60.0f, "Pocket Thunder", {1.5f, 2.0f, 2.5f}},
      {"short keys", R"({"b1":"Pocket Thunder","a1":"Ashby Row","q1":1.25,"t1":60,"e1":3,"o1":[1.5,2,2.5]})", 1.25f,
       60.0f, "Pocket Thunder", {1.5f, 2.0f, 2.5f}},
      {"mixed", R"({"b1":"Pocket Thunder","start_time":1.25,"t1":60,"notes":[1.5,2,2.5]})", 1.25f, 60.0f,
       "Pocket Thunder", {1.5f, 2.0f, 2.5f}},
      {"every unused member, any value",
       R"({"c1":{"x":[1,2]},"d1":null,"f1":"fast","g1":[[1]],"h1":true,"i1":-3,"k1":1,"l1":[],"n1":9,"p1":"?",
           "o1":[4]})",
       0.0f, 0.0f, "", {4.0f}},
      {"no times and no title", R"({"notes":[3]})", 0.0f, 0.0f, "", {3.0f}},
      {"empty notes", R"({"songName":"S","notes":[]})", 0.0f, 0.0f, "S", {}},
      {"no notes member", R"({"songName":"S"})", 0.0f, 0.0f, "S", {}},
      {"notes that are not a list", R"({"notes":7})", 0.0f, 0.0f, "", {}},
      {"numbers written as strings", R"({"q1":"0.5","t1":" 30 ","notes":["1.5",2,"+2.75"]})", 0.5f, 30.0f, "",
       {1.5f, 2.0f, 2.75f}},
      {"values that are not numbers count as 0",
       R"({"start_time":"soon","end_time":true,"notes":["1,5",null,{},[],"",3,"inf","nan","0x10","1e999"]})", 0.0f,
       0.0f, "", {0, 0, 0, 0, 0, 3, 0, 0, 0, 0}},
      // The rewrite is plain text: "b1" inside the title becomes "songName" ...
      {"short key inside the title", R"({"songName":"Club b1 Mix","notes":[]})", 0.0f, 0.0f, "Club songName Mix", {}},
      // ... and 1e1 turns into 1num_note, which is no number any more, bare or quoted.
      {"exponent holding e1", R"({"notes":[1e1,"1e1",2E1,1e2],"start_time":1e1})", 0.0f, 0.0f, "",
       {0.0f, 0.0f, 20.0f, 100.0f}},
      {"file order kept when not ascending", R"({"notes":[5,1,3]})", 0.0f, 0.0f, "", {5.0f, 1.0f, 3.0f}},
      {"later duplicate wins", R"({"notes":[1],"o1":[2,3]})", 0.0f, 0.0f, "", {2.0f, 3.0f}},
      // A title written with \u escapes whose digits hold a short key (\u1ec1, \u00e1) still reads.
      {"escapes and accents in the title", R"({"songName":"Chi\u1ec1u \"H\u1ea1\" Long \u00e1 \ud83c\udfb5","notes":[]})",
       0.0f, 0.0f, "Chiều \"Hạ\" Long á \xF0\x9F\x8E\xB5", {}},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto level = TMVLevelData::FromText(c.text);
    ASSERT_TRUE(Succeeded(level));
    EXPECT_EQ(level->startTime, c.startTime);
    EXPECT_EQ(level->endTime, c.endTime);
    EXPECT_EQ(level->songName, c.songName);
    EXPECT_EQ(Times(*level), c.notes);
    for (std::size_t i = 0; i < level->listNotesData.size(); ++i) {
      EXPECT_EQ(level->listNotesData[i].noteIndex, static_cast<int>(i));
      EXPECT_FALSE(level->listNotesData[i].isPlayed);
    }
  }
}

TEST(TMVLevelDataText, RewriteAppliesTheSixteenKeysInOrderAndNoOthers) {
  EXPECT_EQ(TMVLevelData::ExpandShortKeys("a1 b1 c1 d1 e1 f1 g1 h1 i1 k1 l1 n1 o1 p1 q1 t1"),
            "singer songName min_length max_length num_note speed_offset track_1 note_id sub_size_y size_y "
            "extra_notes length notes num start_time end_time");
  EXPECT_EQ(TMVLevelData::ExpandShortKeys("j1 m1 r1 s1 A1 B1 a2"), "j1 m1 r1 s1 A1 B1 a2");
  // Every occurrence, including back to back.
  EXPECT_EQ(TMVLevelData::ExpandShortKeys("b1b1xb1"), "songNamesongNamexsongName");
  // One pass per key in table order: a later key is not found inside an earlier one's result.
  EXPECT_EQ(TMVLevelData::ExpandShortKeys("ab1"), "asongName");
  // A long name ending in a letter meets the text after it, and a later key forms there; an
  // earlier key's pass is over by then.
  EXPECT_EQ(TMVLevelData::ExpandShortKeys("4c1136"), "4min_lengtnote_id36");
  EXPECT_EQ(TMVLevelData::ExpandShortKeys("b11"), "songNamnum_note");
  EXPECT_EQ(TMVLevelData::ExpandShortKeys("f11"), "speed_offseend_time");
  EXPECT_EQ(TMVLevelData::ExpandShortKeys("t11"), "end_time1");
  // Escapes: the hex digits of \u are kept; an escaped backslash does not shield what follows.
  EXPECT_EQ(TMVLevelData::ExpandShortKeys(R"("\u1ec1 \u00e1 \\b1 \"b1")"), R"("\u1ec1 \u00e1 \\songName \"songName")");
}

TEST(TMVLevelDataText, TextsThatAreNotOneObjectAreRefusedWithAReason) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"blank", "  \n\t"},
      {"array", "[1,2]"},
      {"number", "12"},
      {"string", "\"level\""},
      {"truncated", R"({"notes":[1,2)"},
      {"missing colon", R"({"notes" [1]})"},
      {"unquoted name", R"({notes:[1]})"},
      {"trailing text", R"({"notes":[1]} {"notes":[2]})"},
      {"empty element", R"({"notes":[1,,2]})"},
      {"unterminated string", R"({"songName":"abc)"},
      {"bad escape", R"({"songName":"a\qb"})"},
      {"hostile nesting", std::string(100000, '[') + std::string(100000, ']')},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    const auto level = TMVLevelData::FromText(text);
    ASSERT_FALSE(level.ok());
    EXPECT_FALSE(level.error().message.empty());
  }
}

TEST(TMVLevelDataText, ReportsValuesThatCountedAsZero) {
  std::vector<std::string> warnings;
  ASSERT_TRUE(TMVLevelData::FromText(R"({"o1":[1,"x",1e1]})", &warnings));
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("notes[1]"), std::string::npos);
  EXPECT_NE(warnings[1].find("1num_note"), std::string::npos);
}

TEST(TMVLevelDataText, NumberRules) {
  const std::vector<std::pair<const char*, std::optional<float>>> cases = {
      {"1.5", 1.5f}, {"-2", -2.0f}, {"0", 0.0f},        {"  3.25\n", 3.25f}, {"+4", 4.0f},      {".5", 0.5f},
      {"2E3", 2000.0f}, {"1,5", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt},  {"1.5s", std::nullopt},
      {"+-1", std::nullopt}, {"inf", std::nullopt}, {"NaN", std::nullopt}, {"1e39", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(TMVLevelData::ReadNumber(text), expected) << '"' << text << '"';
}

// The loader against a data folder and a content folder of its own.
class TMVLevelDataLoad : public ::testing::Test {
 protected:
  TMVLevelDataLoad() : root_(testing::MakeTempDir("kelvora-level")), host_(Options()) {}
  ~TMVLevelDataLoad() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  engine::HostOptions Options() {
    std::filesystem::create_directories(root_ + "/data");
    std::filesystem::create_directories(root_ + "/content/Level");
    engine::HostOptions o;
    o.dataDir = root_ + "/data";
    o.contentDir = root_ + "/content";
    return o;
  }
  void Write(const std::string& relative, const std::string& text) {
    ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(root_ + "/" + relative, text)));
  }

  std::string root_;
  testing::TestHost host_;
};

TEST_F(TMVLevelDataLoad, DownloadedFileWinsOverTheBuiltInLevel) {
  Write("content/Level/song-a.json", R"({"songName":"Built in","o1":[1]})");
  Write("data/song-a.json", R"({"songName":"Downloaded","notes":[2,3]})");
  const TMVLevelData level("song-a");
  EXPECT_EQ(level.id, "song-a");
  EXPECT_EQ(level.songName, "Downloaded");
  EXPECT_EQ(Times(level), (std::vector<float>{2, 3}));
}

TEST_F(TMVLevelDataLoad, BuiltInLevelWhenNothingWasDownloaded) {
  Write("content/Level/song-b.json", R"({"b1":"Built in","q1":2,"t1":40,"o1":[2.5,"3"]})");
  const TMVLevelData level("song-b");
  EXPECT_EQ(level.songName, "Built in");
  EXPECT_EQ(level.startTime, 2.0f);
  EXPECT_EQ(level.endTime, 40.0f);
  EXPECT_EQ(Times(level), (std::vector<float>{2.5f, 3.0f}));
}

TEST_F(TMVLevelDataLoad, NeitherCopyLogsTwoLinesAndLeavesAnEmptyLevelWithItsId) {
  engine::LogCapture log;
  const TMVLevelData level("song-missing");
  EXPECT_EQ(level.id, "song-missing");
  EXPECT_TRUE(level.listNotesData.empty());
  EXPECT_EQ(level.startTime, 0.0f);
  EXPECT_EQ(level.songName, "");
  const auto entries = log.Entries();
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[entries.size() - 2].level, engine::LogLevel::Error);
  EXPECT_EQ(entries[entries.size() - 2].text.rfind("error :: ", 0), 0u);
  EXPECT_EQ(entries.back().text, "song is not exists :: song-missing");
}

TEST_F(TMVLevelDataLoad, DamagedDownloadLoadsAsAnEmptyLevelAndStillWins) {
  Write("content/Level/song-c.json", R"({"notes":[1,2,3]})");
  for (const char* damaged : {"", "[1,2,3]", "{\"notes\":[1,2", "null"}) {
    SCOPED_TRACE(damaged);
    Write("data/song-c.json", damaged);
    engine::LogCapture log;
    const TMVLevelData level("song-c");
    EXPECT_EQ(level.id, "song-c");
    EXPECT_TRUE(level.listNotesData.empty());
    EXPECT_TRUE(log.Contains("is not a level file"));
  }
}

TEST_F(TMVLevelDataLoad, IdsThatWouldLeaveTheDataFolderAreRefused) {
  // A level just outside the data folder that "../outside" would reach.
  Write("outside.json", R"({"songName":"Outside","notes":[1]})");
  Write("content/Level/x.json", R"({"notes":[1]})");
  for (const char* id : {"../outside", "sub/x", "..", "a\\b", ""}) {
    SCOPED_TRACE(id);
    engine::LogCapture log;
    const TMVLevelData level(id);
    EXPECT_TRUE(level.listNotesData.empty());
    EXPECT_EQ(level.songName, "");
    EXPECT_TRUE(log.Contains("refused"));
  }
}

}  // namespace
}  // namespace kelvora
