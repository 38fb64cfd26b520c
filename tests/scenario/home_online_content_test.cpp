// SPDX-License-Identifier: MIT
// What the server feeds the home screen, in whole launches against the embedded backend: the
// week's chart (kept for the session), new songs from a recent import, house ads from the remote
// configuration, and a launch notification that opens the view it points at.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "ads/ads_module.h"
#include "ads/other_games_ads.h"
#include "core/loading_main_controller.h"
#include "engine/app/application.h"
#include "engine/core/file_util.h"
#include "online/gsm_service.h"
#include "platform/push_notification.h"
#include "server/admin.h"
#include "songs/home_ui.h"
#include "songs/song_ui.h"
#include "support/home_scenario.h"
#include "support/loopback_server.h"
#include "support/result_assertions.h"

namespace kelvora::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

void WriteJson(const fs::path& path, const Json& value) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(path.string(), value.dump()))) << path;
}

class HomeOnlineContent : public HomeScenario {
 protected:
  // Boots with the ads that never fill, so no full-screen card gets in the way.
  void BootQuiet(std::optional<Json> notification = std::nullopt) {
    sdk::SdkOptions options;
    auto ads = sdk::AdSimulatorSettings::Parse("never");
    ASSERT_TRUE(Succeeded(ads));
    options.ads = *ads;
    options.notification = std::move(notification);
    Boot(std::move(options));
    ASSERT_TRUE(WaitForHome());
  }

  std::vector<std::string> ListedIds() {
    std::vector<std::string> ids;
    for (const auto& song : List().listSongs) ids.push_back(song->id);
    return ids;
  }

  std::vector<const CellData*> Rows(const std::string& type) {
    std::vector<const CellData*> rows;
    for (const CellData& row : Home().homeUI->listComponents) {
      if (row.type == type) rows.push_back(&row);
    }
    return rows;
  }

  void SetConfig(const Json& config) {
    const fs::path file = fs::path(dataDir_) / "test-config.json";
    WriteJson(file, config);
    auto stored = server::SetConfig(backend_->databaseUrl(), file.string());
    ASSERT_TRUE(stored.ok()) << stored.error().message;
  }
};

TEST_P(HomeOnlineContent, ChartShowsTheWeeksMostPlayedAndARevisitNeedsNoRequest) {
  const Json all = ReadJson(kSeed / "lists.json")["all"];
  ASSERT_GE(all.size(), 3u);
  const std::string once = all[2], twice = all[1];
  BootQuiet();
  GSMService& service = *GSMService::Instance();
  int replies = 0;
  for (const std::string& id : {twice, once, twice}) {
    service.SendHighScore(id, 100, 1, [&](const std::optional<GSData>& r) { replies += GSResultTrue(r) ? 1 : 0; });
  }
  ASSERT_TRUE(StepUntil([&] { return replies == 3; }));

  TapTab(Home().tabChart);
  ASSERT_TRUE(StepUntil([&] { return List().currentTab == ListSongController::CHART_SONG; }));
  game_->Frames(2);
  EXPECT_EQ(ListedIds(), (std::vector<std::string>{twice, once}));
  EXPECT_FALSE(List().listSongStatus->gameObject().activeSelf()) << "no \"Loading...\" over the chart";
  EXPECT_EQ(List().listSongText->text, "Most played this week");
  int mostPlayed = 0;
  for (const auto& ref : List().scroller->activeCells()) {
    if (auto* cell = dynamic_cast<SongUI*>(ref.get()); cell && cell->objState->activeSelf()) ++mostPlayed;
  }
  EXPECT_EQ(mostPlayed, 2) << "both chart cells carry the most-played badge";

  // Away and back: the kept reply shows at once, with nothing sent.
  TapTab(Home().tabHome);
  ASSERT_TRUE(Settle());
  Home().SelectView(HomeMainController::CHART_VIEW);
  EXPECT_EQ(ListedIds(), (std::vector<std::string>{twice, once}));
  EXPECT_EQ(GSM::Instance()->client()->pendingRequests(), 0);
  EXPECT_FALSE(List().listSongStatus->gameObject().activeSelf());
}

TEST_P(HomeOnlineContent, AQuietWeekShowsAFriendlyLineInsteadOfAnEmptyList) {
  BootQuiet();
  TapTab(Home().tabChart);
  ASSERT_TRUE(StepUntil([&] { return List().currentTab == ListSongController::CHART_SONG; }));
  EXPECT_TRUE(List().listSongs.empty());
  ASSERT_TRUE(List().listSongStatus->gameObject().activeSelf());
  EXPECT_EQ(List().listSongStatus->text, "Nobody has played this week yet. Be the first!");
}

TEST_P(HomeOnlineContent, ARecentImportShowsAsANewSongRow) {
  // An operator's import of one song and a new list version that names no new songs itself.
  const fs::path dir = fs::path(dataDir_) / "import";
  const std::string id = "tessa-moravec_fresh-ink";
  WriteJson(dir / "songs.json", Json::array({{{"song_id", id}, {"song_name", "Fresh Ink"}, {"singer_name", "Tessa Moravec"}}}));
  Json lists = ReadJson(kSeed / "lists.json");
  lists["version"] = lists["version"].get<int>() + 1;
  lists["all"].push_back(id);
  lists["new"] = Json::array();
  WriteJson(dir / "lists.json", lists);
  auto imported = server::ImportSongs(backend_->databaseUrl(), dir.string(), (fs::path(dataDir_) / "backend" / "files").string());
  ASSERT_TRUE(imported.ok()) << imported.error().message;

  BootQuiet();
  EXPECT_EQ(Songs().getListNewSongs(), std::vector<std::string>{id});
  Home().SelectView(HomeMainController::HOME_VIEW);
  const auto rows = Rows("new_song");
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_TRUE(rows[0]->data);
  EXPECT_EQ(rows[0]->data->id, id);
  EXPECT_EQ(rows[0]->data->songName, "Fresh Ink");
}

TEST_P(HomeOnlineContent, ConfiguredHouseAdsFillThePromotionRowAndAClickOffersTheOther) {
  // The operator's image host.
  const auto png = engine::ReadFile((fs::path(KELVORA_TEST_CONTENT_DIR) / "SingerIcon" / "luna-vale.png").string());
  ASSERT_TRUE(png);
  LoopbackServer images([&](const RecordedRequest&) {
    CannedReply reply;
    reply.headers = {{"Content-Type", "image/png"}};
    reply.body = *png;
    return reply;
  });
  auto entry = [&](int id, const std::string& name) {
    return Json{{"id", id}, {"name", name}, {"description", "Another game of ours"},
                {"img_url", images.Url("/" + name + ".png")},
                {"image_id", "house-" + std::to_string(id)}, {"url", "https://store.example/" + name}, {"version", 1}};
  };
  SetConfig({{LoadingMainController::kHouseAdsConfigKey, Json::array({entry(7, "seven"), entry(8, "eight")})}});
  BootQuiet();
  EXPECT_EQ(AdsModule::Instance()->getListAds().size(), 2u);
  ASSERT_TRUE(StepUntil([&] { return fs::exists(fs::path(dataDir_) / "house-8.png"); }, 5));
  EXPECT_TRUE(fs::exists(fs::path(dataDir_) / "house-7.png"));
  EXPECT_TRUE(fs::exists(fs::path(dataDir_) / "house-8.png"));
  // The popup shows one of them on the home screen and reports the view.
  ASSERT_TRUE(StepUntil([&] {
    engine::GameObject* popup = AdsModule::Instance()->container.get();
    return popup && popup->activeSelf();
  }, 5));
  AdsModule::Instance()->hide();

  TapTab(Home().tabHome);
  auto promoted = [&]() -> OtherGamesAds* {
    for (const auto& ref : Home().homeUI->scroller->activeCells()) {
      if (auto* cell = dynamic_cast<OtherGamesAds*>(ref.get())) return cell;
    }
    return nullptr;
  };
  OtherGamesAds* cell = promoted();
  ASSERT_NE(cell, nullptr);
  const int first = cell->ads_id;
  ASSERT_TRUE(first == 7 || first == 8) << first;
  engine::Transform* get = cell->transform().Find("Card/DownloadButton");
  ASSERT_NE(get, nullptr);
  // The row sits under the featured card, below the fold: its button is pressed as a tap would.
  get->gameObject().GetComponent<engine::Button>()->onClick.Invoke();
  EXPECT_EQ(engine::Application::State().openedUrls.back(), "https://store.example/" + std::string(first == 7 ? "seven" : "eight"));

  // The next visit of the home screen promotes the entry not opened yet.
  game_->runtime().scenes().LoadScene(kSceneHomeName);
  ASSERT_TRUE(WaitForHome());
  ASSERT_EQ(Home().currentView, HomeMainController::HOME_VIEW);
  cell = promoted();
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->ads_id, first == 7 ? 8 : 7);
}

TEST_P(HomeOnlineContent, WithoutHouseAdsInTheConfigurationTheCachedListStays) {
  BootQuiet();
  AdsModule::Instance()->cacheAds(Json::array({{{"id", 3}, {"name", "kept"}}}));
  LoadingMainController::CacheHouseAds(GSData::object());
  LoadingMainController::CacheHouseAds(GSData{{LoadingMainController::kHouseAdsConfigKey, "not a list"}});
  ASSERT_EQ(AdsModule::Instance()->getListAds().size(), 1u);
  EXPECT_EQ(AdsModule::Instance()->getListAds()[0]["name"], "kept");
}

TEST_P(HomeOnlineContent, ALaunchNotificationOpensTheViewItPointsAtOnce) {
  BootQuiet(Json{{"action_type", "redirect_to_tab_chart"}});
  EXPECT_EQ(Home().currentView, HomeMainController::CHART_VIEW);
  EXPECT_TRUE(Home().tabChart->active);
  EXPECT_FALSE(PushNotification::Instance()->launchNotification) << "delivered once";

  // The next start (no notification) opens the view the player was in: no second delivery.
  game_->runtime().scenes().LoadScene(kSceneHomeName);
  ASSERT_TRUE(WaitForHome());
  Home().SelectView(HomeMainController::ALL_SONG_VIEW);
  game_->runtime().scenes().LoadScene(kSceneHomeName);
  ASSERT_TRUE(WaitForHome());
  EXPECT_EQ(Home().currentView, HomeMainController::ALL_SONG_VIEW);
}

TEST_P(HomeOnlineContent, ALaunchNotificationWithoutDataOpensTheUsualView) {
  BootQuiet(Json());
  EXPECT_EQ(Home().currentView, HomeMainController::ALL_SONG_VIEW) << "the stored view, as on any start";
}

INSTANTIATE_TEST_SUITE_P(Sqlite, HomeOnlineContent, ::testing::Values(DbEngine::Sqlite), DbEngineName);

}  // namespace
}  // namespace kelvora::testing
