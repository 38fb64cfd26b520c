// SPDX-License-Identifier: MIT
// A revival played through in the game scene: a ball is lost, the player asks for the rewarded
// ad, the simulated viewer watches it, and the song player stays paused at the lost ball's moment
// until the player's next touch, then plays on from there with no lead-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "ads/ads_manager.h"
#include "audio/music_player.h"
#include "engine/app/application.h"
#include "engine/core/file_util.h"
#include "engine/ui/selectable.h"
#include "game/tmv_game_result_ui.h"
#include "game/tmv_game_controller.h"
#include "game/tmv_game_revival_ui.h"
#include "game/tmv_main_controller.h"
#include "game/tmv_main_ui.h"
#include "game/tmv_music_controller.h"
#include "game/tmv_run_report.h"
#include "game/tmv_run_tools.h"
#include "online/gs_log.h"
#include "scenes/tamvolo_game.h"
#include "scenes/ui_resources.h"
#include "sdk/sdk_services.h"
#include "support/result_assertions.h"
#include "support/test_host.h"

namespace kelvora {
namespace {

constexpr const char* kSong = "luna-vale_midnight-harbor";

class GameRevivalScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every ad request fills and the simulated viewer watches every ad to its end.
    auto options = sdk::SdkOptionsFromFlags("always", "", std::nullopt);
    ASSERT_TRUE(Succeeded(options));
    options->dataDir = host.dataDir();
    sdk::SdkServices::Install(host.runtime(), *options);
    RegisterUiResources(host.host().resources());
    GSLogSystem::Instance()->AddLogController(std::make_unique<GSLogPlayerRevival>());
    AdsManager::Instance()->Init();  // as the boot does
    auto& scenes = host.runtime().scenes();
    RegisterTamvoloGameScene(scenes);
    InstallGameRunTools(scenes, Tools());
    ASSERT_TRUE(Succeeded(HandOverSong(kSong)));
    scenes.LoadScene(kTamvoloGameSceneName);
    host.Frames(2);
    main = TMVMainController::Instance();
    ASSERT_NE(main, nullptr);
    game = main->gameController.get();
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(StepUntil([&] { return game->musicController->canStartGame; }, 20));
    ASSERT_NE(MusicPlayer::Instance(), nullptr);
    music = MusicPlayer::Instance()->audioSource.get();
    ASSERT_NE(music, nullptr);
  }

  virtual GameRunToolOptions Tools() { return {.record = true}; }

  bool StepUntil(const std::function<bool()>& done, double seconds) {
    const double end = engine::Time::time() + seconds;
    while (!done()) {
      if (engine::Time::time() > end) return false;
      host.Frames(1);
    }
    return true;
  }
  void Press(engine::GameObject& root, const std::string& name) {
    for (engine::Button* b : root.GetComponentsInChildren<engine::Button>(true)) {
      if (b->gameObject().name == name) return b->onClick.Invoke();
    }
    ADD_FAILURE() << "no button " << name;
  }
  std::size_t BallsLaunched() {
    auto* report = engine::FindObjectOfType<TMVRunReport>();
    return report ? report->balls().size() : 0;
  }

  testing::TestHost host;
  TMVMainController* main = nullptr;
  TMVGameController* game = nullptr;
  engine::AudioSource* music = nullptr;
};

TEST_F(GameRevivalScenario, AWatchedAdRevivesTheRunAndTheMusicWaitsForTheNextTouchThenPlaysOnFromWhereItStopped) {
  // The player starts and then keeps still: the ring stays in the middle lane, so the first
  // ball that changes lane is lost.
  host.Tap(360, 300);
  TMVGameRevivalUI& revival = *main->gameRevivalUI;
  ASSERT_TRUE(StepUntil([&] { return revival.isShown(); }, 40));
  ASSERT_EQ(game->gameState, TMVGameController::GAME_OVER);
  ASSERT_FALSE(music->isPlaying());
  const double pausedAt = music->time();
  ASSERT_GT(pausedAt, 1.0) << "the ball was lost while the song played";
  const float clockAtLoss = game->timePlay;
  const int score = game->score;
  const std::size_t balls = BallsLaunched();

  Press(revival.gameObject(), "RevivalButton");
  ASSERT_TRUE(StepUntil([&] { return sdk::SdkServices::Get().adSimulator().card().has_value(); }, 5))
      << "the rewarded ad never came on screen";
  // While the viewer watches, the run and its music stay where the ball was lost.
  ASSERT_TRUE(StepUntil([&] { return !AdsManager::Instance()->isRewardPending(); }, 20));
  EXPECT_FALSE(revival.isShown());
  EXPECT_TRUE(main->mainUI->gameObject().activeSelf()) << "the start overlay asks for the touch";
  EXPECT_EQ(game->gameState, TMVGameController::PREPARING);
  EXPECT_TRUE(game->isRevival);
  EXPECT_EQ(game->revivalTime, 1);
  EXPECT_FALSE(music->isPlaying());
  EXPECT_DOUBLE_EQ(music->time(), pausedAt);

  // No touch for three seconds: nothing moves.
  host.Seconds(3);
  EXPECT_EQ(game->gameState, TMVGameController::PREPARING);
  EXPECT_FALSE(music->isPlaying());
  EXPECT_DOUBLE_EQ(music->time(), pausedAt);
  EXPECT_FLOAT_EQ(game->timePlay, clockAtLoss);
  EXPECT_EQ(BallsLaunched(), balls);

  // The next touch resumes the song at once, from where it stopped, without the lead-in.
  host.Tap(360, 300);
  host.Frames(1);
  ASSERT_EQ(game->gameState, TMVGameController::PLAYING);
  EXPECT_FALSE(main->mainUI->gameObject().activeSelf());
  ASSERT_TRUE(music->isPlaying());
  EXPECT_NEAR(music->time(), pausedAt, 2.0 / 60);
  const double resumedAt = music->time();
  host.Seconds(1);
  ASSERT_TRUE(music->isPlaying());
  EXPECT_NEAR(music->time() - resumedAt, 1.0, 2.0 / 60) << "the music clock runs again";
  EXPECT_NEAR(game->timePlay, music->time(), 2.0 / 60) << "the run's clock follows the song player";
  EXPECT_GT(game->timePlay, clockAtLoss + 0.9f);
  EXPECT_GE(game->score, score) << "the score carries on";
  EXPECT_EQ(game->revivalTime, 1);
}

// A headless run with --report: the revival offer is a pause, not the end; the report is
// written and the program quits once the result is on screen.
class ReportedRevivalScenario : public GameRevivalScenario {
 protected:
  GameRunToolOptions Tools() override {
    return {.reportPath = host.dataDir() + "/report.json", .record = true, .quitWhenStopped = true};
  }
};

TEST_F(ReportedRevivalScenario, TheReportWaitsForTheResultScreenAcrossARevival) {
  const std::string path = host.dataDir() + "/report.json";
  host.Tap(360, 300);
  TMVGameRevivalUI& revival = *main->gameRevivalUI;
  ASSERT_TRUE(StepUntil([&] { return revival.isShown(); }, 40));
  host.Seconds(1);
  EXPECT_FALSE(engine::Application::isQuitting()) << "the revival offer ended the program";
  EXPECT_FALSE(std::filesystem::exists(path));

  Press(revival.gameObject(), "RevivalButton");
  ASSERT_TRUE(StepUntil([&] { return !AdsManager::Instance()->isRewardPending(); }, 20));
  ASSERT_EQ(game->gameState, TMVGameController::PREPARING);
  host.Tap(360, 300);
  // Still keeping still: the next lane change is lost and the offer comes again; this time
  // the player declines it.
  ASSERT_TRUE(StepUntil([&] { return game->gameState == TMVGameController::GAME_OVER && revival.isShown(); }, 40));
  host.Seconds(1);
  EXPECT_FALSE(engine::Application::isQuitting());
  Press(revival.gameObject(), "ExitButton");
  ASSERT_TRUE(StepUntil([&] { return main->gameResultUI->isShown(); }, 5));
  ASSERT_TRUE(StepUntil([&] { return engine::Application::isQuitting(); }, TMVRunReport::kQuitGrace + 1));
  const auto text = engine::ReadFile(path);
  ASSERT_TRUE(text);
  const auto report = nlohmann::json::parse(*text);
  EXPECT_EQ(report.value("revivals", -1), 1);
  EXPECT_EQ(report.value("score", -1), game->score);
}

}  // namespace
}  // namespace kelvora
