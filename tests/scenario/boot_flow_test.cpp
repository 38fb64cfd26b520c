// SPDX-License-Identifier: MIT
// The whole boot against the real embedded backend: the boot scene signs in, brings the song list
// up to date and then lets the home scene in; offline it waits out the 20-second sign-in limit,
// counts down on its label and still reaches the home scene with the first song unlocked.
#include "core/game_config.h"
#include "core/game_main_controller.h"
#include "core/loading_main_controller.h"
#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/core/scene.h"
#include "game/tmv_game_result_ui.h"
#include "game/tmv_main_controller.h"
#include "game/tmv_run_tools.h"
#include "online/gsm_service.h"
#include "player/user_local_data.h"
#include "scenes/boot.h"
#include "scenes/loading_overlays.h"
#include "scenes/scene_home.h"
#include "scenes/tamvolo_game.h"
#include "scenes/ui_resources.h"
#include "songs/songs_service.h"
#include "support/online_scenario.h"
#include "support/result_assertions.h"

namespace kelvora::testing {
namespace {


class BootFlow : public OnlineScenario {
 protected:
  // A launch of the app on the shared data folder; `url` "" is --backend off.
  void Boot(std::optional<std::string> url = std::nullopt, const std::function<void()>& beforeLoad = {}) {
    StartGame(url);
    RegisterUiResources(game_->host().resources());
    RegisterLoadingOverlays(game_->host().resources());
    auto& scenes = game_->runtime().scenes();
    RegisterBootScene(scenes);
    if (beforeLoad) beforeLoad();
    // A stand-in home unless the real one is there: what matters here is that the boot lets a
    // scene of that name in.
    if (!scenes.IsRegistered(kSceneHomeName)) {
      scenes.Register(kSceneHomeName, [](engine::Scene&) {
        engine::GameObject::Create("HomeController").AddComponent<GameMainController>();
      });
    }
    scenes.LoadScene(kBootSceneName);
    game_->Frames(1);
  }
  std::string Active() { return game_->runtime().scenes().GetActiveScene().name(); }
};

TEST_P(BootFlow, SignsInBringsTheSongListUpToDateThenShowsHome) {
  engine::LogCapture log;
  Boot();
  ASSERT_EQ(Active(), kBootSceneName);
  auto* boot = engine::FindObjectOfType<LoadingMainController>();
  ASSERT_NE(boot, nullptr);
  EXPECT_TRUE(boot->activationHeld()) << "a first boot signs in: the threshold is 0";
  EXPECT_NE(engine::GameObject::Find("GSMComponent"), nullptr);
  EXPECT_EQ(engine::Application::targetFrameRate(), 60);

  ASSERT_TRUE(StepUntil([&] { return Active() == kSceneHomeName; }, 10));
  GSM& gsm = *GSM::Instance();
  EXPECT_TRUE(gsm.isLogin);
  EXPECT_LT(engine::Time::time(), 5.0) << "home comes as soon as the backend is done, bar or no bar";
  EXPECT_TRUE(GSMService::Instance()->IsLoginCompleted());
  EXPECT_EQ(UserLocalData::Instance()->SongDataVersion(), (*gsm.userData)["song_data_version"].get<int>());
  EXPECT_TRUE(SongsService::Instance()->GetListAllSongsFromServer().has_value());
  ASSERT_NE(GSLogSystem::Instance()->GetLogController<GSLogPlayerCoin>(), nullptr);
  ASSERT_NE(GSLogSystem::Instance()->GetLogController<GSLogPlayerRevival>(), nullptr);
  EXPECT_EQ(GSLogSystem::Instance()->listGSLogController.size(), 2u);
  EXPECT_EQ(engine::FindObjectOfType<LoadingMainController>(), nullptr);

  // The boot's length is logged once, when home takes over (the start-up benchmark reads it);
  // a later load of home says nothing more.
  const auto bootLines = [&] {
    int n = 0;
    for (const auto& e : log.Entries()) n += e.text.rfind("Boot: SceneHome active after ", 0) == 0 ? 1 : 0;
    return n;
  };
  EXPECT_EQ(bootLines(), 1);
  game_->runtime().scenes().LoadScene(kSceneHomeName);
  game_->Frames(2);
  EXPECT_EQ(bootLines(), 1);
}

TEST_P(BootFlow, OfflineWaitsOutTheSignInLimitThenShowsHomeWithTheFirstSongUnlocked) {
  Boot(std::string());
  auto* boot = engine::FindObjectOfType<LoadingMainController>();
  ASSERT_NE(boot, nullptr);
  engine::Ref<LoadingMainController> bootRef(boot);

  game_->Seconds(2.5);
  EXPECT_EQ(boot->percentText->text, "Loading songs...49%");
  // Half way (less the frame in progress): the bar is half way between its two widths.
  const float span = LoadingMainController::EndWidth - LoadingMainController::StartWitdh;
  const float width = boot->fill->rectTransform().sizeDelta.x;
  EXPECT_GE(width, LoadingMainController::StartWitdh + 0.49f * span);
  EXPECT_LE(width, LoadingMainController::StartWitdh + 0.5f * span);

  game_->Seconds(7.5);  // 10 s in
  ASSERT_EQ(Active(), kBootSceneName);
  EXPECT_EQ(boot->percentText->text, "Check internet...10s");
  EXPECT_FLOAT_EQ(boot->fill->rectTransform().sizeDelta.x, LoadingMainController::EndWidth);

  ASSERT_TRUE(StepUntil([&] { return Active() == kSceneHomeName; }, 15));
  EXPECT_GT(engine::Time::time(), 20.0);
  EXPECT_LT(engine::Time::time(), 20.5);
  EXPECT_FALSE(GSM::Instance()->isLogin);
  SongsService& songs = *SongsService::Instance();
  auto catalogue = songs.listSongsFromData();
  ASSERT_FALSE(catalogue->empty());
  EXPECT_TRUE(songs.isSongUnlock(catalogue->front()->id));
}

TEST_P(BootFlow, BelowTheVisitThresholdTheBootStaysOfflineAndGoesStraightHome) {
  // A threshold of 3 visits, as the remote configuration may set it; this device has none yet.
  Boot(std::nullopt, [] { GameConfig::Instance()->NUMBER_TIME_PLAY_GAME_TO_LOGIN_GS = 3; });
  ASSERT_EQ(Active(), kBootSceneName);
  ASSERT_TRUE(StepUntil([&] { return Active() == kSceneHomeName; }, 1));
  EXPECT_EQ(engine::GameObject::Find("GSMComponent"), nullptr);
  EXPECT_TRUE(GSM::Instance()->isLoginComplete);
  EXPECT_FALSE(GSM::Instance()->isLogin);
  SongsService& songs = *SongsService::Instance();
  EXPECT_TRUE(songs.isSongUnlock(songs.listSongsFromData()->front()->id));
}

// The --song start: the whole boot first (sign-in, both event logs), then the song handed over
// from home as a tap on its cell does, and the run's score reaches the server.
TEST_P(BootFlow, AChosenSongAtStartGoesThroughTheBootAndItsScoreIsSent) {
  constexpr const char* song = "luna-vale_midnight-harbor";
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(
      dataDir_ + "/kv101.json", "{\"start_time\":0,\"end_time\":4,\"notes\":[0.5,0.9,1.3,1.7,2.1,2.5]}")));
  Boot(std::nullopt, [&] {
    auto& scenes = game_->runtime().scenes();
    RegisterTamvoloGameScene(scenes);
    InstallGameRunTools(scenes, {.autoplay = true, .record = true});
    RegisterSceneHome(scenes);
    ASSERT_TRUE(Succeeded(PlaySongAfterBoot(scenes, song)));
    const engine::Status unknown = PlaySongAfterBoot(scenes, "no-such-song");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message, "there is no song with the id 'no-such-song'");
  });
  ASSERT_TRUE(StepUntil([&] { return Active() == kTamvoloGameSceneName; }, 15));
  EXPECT_TRUE(GSM::Instance()->isLogin);
  EXPECT_EQ(GSLogSystem::Instance()->listGSLogController.size(), 2u);
  EXPECT_EQ(UserLocalData::Instance()->lastSongIDPlay(), song);
  auto* main = TMVMainController::Instance();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->songID, song);
  ASSERT_TRUE(StepUntil([&] { return main->gameResultUI && main->gameResultUI->isShown(); }, 20));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Rows("scores"), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, BootFlow, ::testing::Values(DbEngine::Sqlite), DbEngineName);

}  // namespace
}  // namespace kelvora::testing
