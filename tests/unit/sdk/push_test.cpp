// SPDX-License-Identifier: MIT
// The push stand-in: a stable player id per installation, ids answered on a
// later frame, tags kept, launch and timed opened notifications.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/file_util.h"
#include "sdk/push/push_service.h"
#include "sdk_fixture.h"
#include "support/result_assertions.h"

namespace kelvora::testing {
namespace {

class PushTest : public SdkFixture {
 protected:
  void InstallWith(sdk::SdkOptions options) {
    hostOptions_.dataDir = dataDir_;
    Install("realistic", std::move(options));
  }
  void SetUp() override { dataDir_ = MakeTempDir("kelvora-push"); }
  void TearDown() override {
    log_.reset();
    host_.reset();
    std::filesystem::remove_all(dataDir_);
  }
  void StartRecording() {
    sdk().push().Start("push-app", sdk::InFocusDisplay::Notification, [this](const sdk::OpenedNotification& n) {
      log().Add(n.additionalData ? n.additionalData->dump() : "no data");
      inFocus_.push_back(n.isAppInFocus);
    });
  }
  std::string dataDir_;
  std::vector<bool> inFocus_;
};

TEST_F(PushTest, PlayerIdIsAnsweredLaterAndStaysTheSameAcrossRuns) {
  std::string first;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    InstallWith({});
    std::vector<std::string> ids;
    // Asked before the start: answered only after it.
    sdk().push().IdsAvailable([&](const std::string& id, const std::string& token) {
      ids.push_back(id);
      EXPECT_FALSE(token.empty());
    });
    host().Seconds(1);
    EXPECT_TRUE(ids.empty());
    StartRecording();
    sdk().push().IdsAvailable([&](const std::string& id, const std::string&) { ids.push_back(id); });
    EXPECT_TRUE(ids.empty()) << "never inside the call";
    host().Frames(1);
    EXPECT_TRUE(ids.empty()) << "the service takes a moment";
    host().Seconds(sdk::PushService::kIdsDelay + 0.05);
    ASSERT_EQ(ids.size(), 2u) << "each question gets its answer";
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(ids[0].size(), 36u);
    if (run == 0) first = ids[0];
    EXPECT_EQ(ids[0], first);
  }
}

TEST_F(PushTest, AnUnreadableStoredIdIsReplaced) {
  std::filesystem::create_directories(dataDir_ + "/push");
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(dataDir_ + "/push/player_id", "garbage\n")));
  InstallWith({});
  const std::string id = sdk().push().playerId();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_NE(id, "garbage");
  EXPECT_EQ(*engine::ReadFile(dataDir_ + "/push/player_id"), id + "\n");
}

TEST_F(PushTest, TagsAreKeptAcrossRunsAndBounded) {
  InstallWith({});
  EXPECT_TRUE(sdk().push().SendTag("appID", "com.kelvora.game"));
  EXPECT_FALSE(sdk().push().SendTag("", "x"));
  EXPECT_FALSE(sdk().push().SendTag("long", std::string(sdk::PushService::kMaxTagValue + 1, 'v')));
  InstallWith({});
  EXPECT_EQ(sdk().push().tags(), (std::map<std::string, std::string>{{"appID", "com.kelvora.game"}}));
}

TEST_F(PushTest, TheLaunchNotificationArrivesAfterTheStart) {
  auto options = sdk::SdkOptionsFromFlags("", R"({"action_type":"redirect_to_tab_chart"})", {});
  ASSERT_TRUE(Succeeded(options));
  InstallWith(*options);
  host().Seconds(2);
  StartRecording();
  EXPECT_TRUE(log().events.empty()) << "not inside Start";
  const auto startedFrame = frame();
  host().Frames(1);
  ASSERT_EQ(log().Names(), std::vector<std::string>{R"({"action_type":"redirect_to_tab_chart"})"});
  EXPECT_GT(log().events[0].frame, startedFrame);
  EXPECT_EQ(inFocus_, std::vector<bool>{false});
  host().Seconds(5);
  EXPECT_EQ(log().events.size(), 1u) << "delivered once";
}

TEST_F(PushTest, ATimedNotificationArrivesAtItsTime) {
  auto options = sdk::SdkOptionsFromFlags("", R"({"action_type":"comeback_and_unlock_song","song":7})", 3.0);
  ASSERT_TRUE(Succeeded(options));
  InstallWith(*options);
  StartRecording();
  host().Seconds(2.9);
  EXPECT_TRUE(log().events.empty());
  host().Seconds(0.2);
  ASSERT_EQ(log().events.size(), 1u);
  EXPECT_NEAR(log().events[0].time, 3.0, 1.0 / 60 + 1e-9);
  EXPECT_EQ(log().events[0].what, R"({"action_type":"comeback_and_unlock_song","song":7})");
  EXPECT_EQ(inFocus_, std::vector<bool>{false});
}

TEST_F(PushTest, ATimedNotificationBeforeTheStartWaitsForIt) {
  InstallWith({});
  sdk().push().QueueOpenedNotification(nlohmann::json{{"action_type", "x"}}, 1.0);
  host().Seconds(2);
  StartRecording();
  host().Frames(1);
  EXPECT_EQ(log().Names(), std::vector<std::string>{R"({"action_type":"x"})"});
}

TEST_F(PushTest, BadNotificationFlagsAreRefusedWithAReason) {
  struct Case {
    std::string notification;
    std::optional<double> at;
    const char* reason;
  };
  const Case cases[] = {
      {"{not json", {}, "not valid JSON"},
      {R"(["action_type"])", {}, "must be a JSON object"},
      {"\"text\"", {}, "must be a JSON object"},
      {"{\"a\":\"" + std::string(5000, 'x') + "\"}", {}, "longer than 4096"},
      {"", 2.0, "needs --notification"},
  };
  for (const auto& c : cases) {
    const auto options = sdk::SdkOptionsFromFlags("", c.notification, c.at);
    ASSERT_FALSE(options.ok()) << c.notification;
    EXPECT_NE(options.error().message.find(c.reason), std::string::npos) << options.error().message;
  }
}

}  // namespace
}  // namespace kelvora::testing
