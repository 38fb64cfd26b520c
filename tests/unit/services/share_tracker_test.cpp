// SPDX-License-Identifier: MIT
// The share button's routine with the permission held, refused or granted too late, and the
// analytics events of CustomEventTracker as written to the events file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game_config.h"
#include "engine/core/debug.h"
#include "engine/core/game_object.h"
#include "platform/app_util.h"
#include "platform/custom_event_tracker.h"
#include "platform/share_script.h"
#include "sdk/sdk_services.h"
#include "support/test_host.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using testing::TestHost;

class ShareScriptTest : public ::testing::Test {
 protected:
  void TearDown() override { StoragePermission::Platform() = StoragePermission::Desktop(); }
  std::string SharedFile() const { return host.dataDir() + "/" + AppUtil::IMAGE_FILE_NAME_SHARE; }
  TestHost host;
};

TEST_F(ShareScriptTest, HeldPermissionSharesTheCaptureAfterHalfASecond) {
  auto& share = engine::GameObject::Create("Share").AddComponent<ShareScript>();
  const std::string text = GameConfig::Instance()->SHARE_TEXT;
  engine::LogCapture log;
  share.Share();
  host.Seconds(0.4);
  EXPECT_EQ(log.Count(text), 0);
  EXPECT_FALSE(fs::exists(SharedFile()));
  host.Seconds(0.3);
  EXPECT_EQ(log.Count(text), 1);
  EXPECT_TRUE(fs::exists(SharedFile()));
  EXPECT_EQ(log.Count("Error permision write extenal"), 0);
}

TEST_F(ShareScriptTest, RefusedOrLatePermissionSharesNothing) {
  std::function<void(bool)> pending;
  struct Case {
    const char* what;
    bool refuseAtOnce;
  };
  for (const Case& c : {Case{"refused", true}, Case{"granted after the wait", false}}) {
    SCOPED_TRACE(c.what);
    StoragePermission::Platform() = {[] { return false; }, [&, refuse = c.refuseAtOnce](std::function<void(bool)> done) {
                                       if (refuse) {
                                         done(false);
                                       } else {
                                         pending = std::move(done);
                                       }
                                     }};
    auto& share = engine::GameObject::Create("Share").AddComponent<ShareScript>();
    engine::LogCapture log;
    share.Share();
    host.Seconds(0.6);
    if (pending) {
      pending(true);
      pending = nullptr;
    }
    host.Seconds(0.5);
    EXPECT_EQ(log.Count("Error permision write extenal"), c.refuseAtOnce ? 1 : 0);
    EXPECT_EQ(log.Count(GameConfig::Instance()->SHARE_TEXT), 0);
    EXPECT_FALSE(fs::exists(SharedFile()));
  }
}

TEST(CustomEventTrackerTest, SongListAndLevelEventsReachTheAnalyticsFile) {
  TestHost host;
  CustomEventTracker& t = *CustomEventTracker::Instance();
  t.TrackListSongVersion(7);
  t.TrackListSongVersionDefault(3);
  t.TrackLevelStart("Đêm", 2);
  t.TrackLevelComplete("Đêm", 2);
  t.TrackLevelFail("First Light", 0);
  auto& analytics = sdk::SdkServices::Get().analytics();
  ASSERT_TRUE(analytics.Flush());
  std::ifstream in(analytics.path());
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 5u);
  std::vector<std::string> dumped;
  for (auto& l : lines) {
    l.erase("time");
    l.erase("game_time");
    dumped.push_back(l.dump());
  }
  // The two custom events carry the version as a number; level events name the song.
  EXPECT_NE(dumped[0].find("\"list_song_version\""), std::string::npos) << dumped[0];
  EXPECT_NE(dumped[0].find("\"version\":7"), std::string::npos) << dumped[0];
  EXPECT_NE(dumped[1].find("\"version\":3"), std::string::npos) << dumped[1];
  EXPECT_NE(dumped[2].find("Đêm"), std::string::npos) << dumped[2];
  EXPECT_NE(dumped[4].find("First Light"), std::string::npos) << dumped[4];
  EXPECT_NE(dumped[2], dumped[3]);  // start and complete differ
}

}  // namespace
}  // namespace kelvora
