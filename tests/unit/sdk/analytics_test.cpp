// SPDX-License-Identifier: MIT
// The analytics stand-in: one parseable JSON line per event, written within a
// second of game time and at shutdown, appended across runs; and reading the
// file's tail.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/file_util.h"
#include "sdk/analytics/analytics.h"
#include "sdk_fixture.h"
#include "support/result_assertions.h"

namespace kelvora::testing {
namespace {

std::vector<nlohmann::json> ReadEvents(const std::string& path) {
  std::vector<nlohmann::json> out;
  auto text = engine::ReadFile(path);
  if (!text) return out;
  std::size_t start = 0;
  while (start < text->size()) {
    const std::size_t end = text->find('\n', start);
    EXPECT_NE(end, std::string::npos) << "every line ends with a newline";
    if (end == std::string::npos) break;
    auto j = nlohmann::json::parse(text->substr(start, end - start), nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << text->substr(start, end - start);
    out.push_back(j);
    start = end + 1;
  }
  return out;
}

class AnalyticsTest : public SdkFixture {
 protected:
  void SetUp() override {
    Install("realistic");
    path_ = host().dataDir() + "/analytics/events.jsonl";
  }
  sdk::Analytics& a() { return sdk().analytics(); }
  std::string path_;
};

TEST_F(AnalyticsTest, EachKindOfEventBecomesOneLine) {
  a().Initialize("1.0.0");
  a().AddDesignEvent("UserRevival", 2);
  a().AddDesignEvent("UserShowRate");
  a().AddResourceEvent(sdk::ResourceFlow::Source, "Coin", 20, "InitCoin", "GameStart20");
  a().AddProgressionEvent(sdk::ProgressionStatus::Complete, "song7", {}, {}, 1234);
  a().AddAdEvent(sdk::AdAction::FailedShow, sdk::AdType::Interstitial, "network_a", "full-unit");
  a().SetCustomDimension01("Level_2");
  a().CustomEvent("list_song_version", {{"version", 3}});
  a().LevelFail("Bài hát", 4);
  ASSERT_TRUE(a().Flush());
  const auto events = ReadEvents(path_);
  ASSERT_EQ(events.size(), 9u);
  for (const auto& e : events) {
    EXPECT_TRUE(e["time"].is_string());
    EXPECT_TRUE(e["game_time"].is_number());
    EXPECT_EQ(e["build"], "1.0.0");
  }
  EXPECT_EQ(events[0]["type"], "session_start");
  EXPECT_EQ(events[1], (nlohmann::json{{"time", events[1]["time"]}, {"game_time", 0.0}, {"type", "design"},
                                       {"event_id", "UserRevival"}, {"value", 2.0}, {"build", "1.0.0"}}));
  EXPECT_FALSE(events[2].contains("value"));
  EXPECT_EQ(events[3]["flow"], "source");
  EXPECT_EQ(events[3]["amount"], 20.0);
  EXPECT_EQ(events[3]["item_id"], "GameStart20");
  EXPECT_EQ(events[4]["status"], "complete");
  EXPECT_EQ(events[4]["progression01"], "song7");
  EXPECT_EQ(events[4]["score"], 1234);
  EXPECT_FALSE(events[4].contains("progression02"));
  EXPECT_EQ(events[5]["action"], "failed_show");
  EXPECT_EQ(events[5]["ad_type"], "interstitial");
  EXPECT_EQ(events[6]["value"], "Level_2");
  EXPECT_EQ(events[7]["parameters"]["version"], 3);
  EXPECT_EQ(events[7]["custom_01"], "Level_2") << "the dimension rides on later events";
  EXPECT_EQ(events[8]["level_name"], "Bài hát");
  EXPECT_EQ(events[8]["status"], "fail");
}

TEST_F(AnalyticsTest, LinesReachTheFileWithinASecondOfGameTime) {
  host().Seconds(0.5);
  a().AddDesignEvent("first");
  host().Frames(1);
  EXPECT_TRUE(ReadEvents(path_).empty()) << "buffered, not written per event";
  host().Seconds(0.4);
  a().AddDesignEvent("second");
  host().Seconds(0.55);
  EXPECT_TRUE(ReadEvents(path_).empty()) << "the first is not a second old yet";
  host().Seconds(0.02);  // one second after the first: both go out together
  ASSERT_EQ(ReadEvents(path_).size(), 2u);
  host().Seconds(1.0);
  EXPECT_EQ(ReadEvents(path_).size(), 2u);
}

TEST_F(AnalyticsTest, ShutdownWritesWhatIsBufferedAndRunsAppend) {
  // A folder of the test's own, so it outlives the first run's host.
  const std::string dir = MakeTempDir("kelvora-analytics");
  hostOptions_.dataDir = dir;
  path_ = dir + "/analytics/events.jsonl";
  Install("realistic");
  a().AddDesignEvent("run1");
  host().Seconds(2);
  a().AddDesignEvent("run1-last");
  rt().Shutdown();
  auto events = ReadEvents(path_);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["event_id"], "run1-last");

  // The next run on the same folder adds to the file.
  Install("realistic");
  a().AddDesignEvent("run2");
  rt().Shutdown();
  events = ReadEvents(path_);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2]["event_id"], "run2");
  log_.reset();
  host_.reset();
  std::filesystem::remove_all(dir);
}

TEST_F(AnalyticsTest, AnUnwritableFolderKeepsTheLinesForLater) {
  // A file where the folder should be.
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(host().dataDir() + "/analytics", "x")));
  a().AddDesignEvent("kept");
  EXPECT_FALSE(a().Flush());
  EXPECT_EQ(a().buffered(), 1u);
  std::filesystem::remove(host().dataDir() + "/analytics");
  host().Seconds(1.1);
  EXPECT_EQ(a().buffered(), 0u);
  EXPECT_EQ(ReadEvents(path_).size(), 1u);
}

TEST_F(AnalyticsTest, OddInputStaysValidJson) {
  a().AddDesignEvent("nan", std::nan(""));
  a().AddDesignEvent(std::string(1000, 'e'));
  a().AddDesignEvent("bad\xff utf8 \"quoted\"\n");
  a().CustomEvent("not-an-object", nlohmann::json::array({1, 2}));
  ASSERT_TRUE(a().Flush());
  const auto events = ReadEvents(path_);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_FALSE(events[0].contains("value"));
  EXPECT_EQ(events[1]["event_id"].get<std::string>().size(), sdk::Analytics::kMaxString);
  EXPECT_TRUE(events[3]["parameters"].is_object());
}

TEST(AnalyticsTail, ReadsTheLastCompleteLines) {
  const std::string dir = MakeTempDir("kelvora-tail");
  const std::string path = dir + "/events.jsonl";
  struct Case {
    std::string content;
    std::size_t n;
    std::vector<std::string> lines;
  };
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "{\"i\":" + std::to_string(i) + "}\n";  // several read blocks
  const Case cases[] = {
      {"a\nb\nc\n", 2, {"b", "c"}},
      {"a\nb\nc\n", 10, {"a", "b", "c"}},
      {"a\nb\npartial", 5, {"a", "b"}},  // a line still being written is left out
      {"", 3, {}},
      {many, 3, {"{\"i\":19997}", "{\"i\":19998}", "{\"i\":19999}"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(path, c.content)));
    auto lines = sdk::ReadLastLines(path, c.n);
    ASSERT_TRUE(Succeeded(lines));
    EXPECT_EQ(*lines, c.lines);
  }
  auto missing = sdk::ReadLastLines(dir + "/none.jsonl", 5);
  ASSERT_TRUE(Succeeded(missing));
  EXPECT_TRUE(missing->empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kelvora::testing
