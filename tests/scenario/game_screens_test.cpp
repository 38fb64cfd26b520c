// SPDX-License-Identifier: MIT
// The game scene's screens against the embedded backend: a lost ball opens the revival screen,
// leaving it records the run (best score, score sent) on the result screen; a full autoplay run
// ends on three stars, pays and logs its coins, adds experience, and a replay starts afresh.
#include <gtest/gtest.h>

#include "engine/ui/selectable.h"
#include "game/tmv_game_controller.h"
#include "game/tmv_game_result_ui.h"
#include "game/tmv_game_revival_ui.h"
#include "game/tmv_game_ui.h"
#include "game/tmv_main_controller.h"
#include "game/tmv_main_ui.h"
#include "game/tmv_music_controller.h"
#include "game/tmv_run_tools.h"
#include "player/user_local_data.h"
#include "scenes/tamvolo_game.h"
#include "scenes/ui_resources.h"
#include "sdk/sdk_services.h"
#include "songs/songs_service.h"
#include "support/online_scenario.h"
#include "support/result_assertions.h"

namespace kelvora::testing {
namespace {

constexpr const char* kSong = "luna-vale_midnight-harbor";

class GameScreensScenario : public OnlineScenario {
 protected:
  void Play(GameRunToolOptions tools) {
    Launch();
    ASSERT_TRUE(SignIn());
    sdk::SdkServices::Install(game_->runtime());
    RegisterUiResources(game_->host().resources());
    auto& scenes = game_->runtime().scenes();
    RegisterTamvoloGameScene(scenes);
    InstallGameRunTools(scenes, tools);
    ASSERT_TRUE(Succeeded(HandOverSong(kSong)));
    scenes.LoadScene(kTamvoloGameSceneName);
    game_->Frames(2);
    main = TMVMainController::Instance();
    ASSERT_NE(main, nullptr);
    game = main->gameController.get();
    ASSERT_TRUE(StepUntil([&] { return game->musicController->canStartGame; }, 20));
  }
  static void Press(engine::GameObject& root, const std::string& name) {
    for (engine::Button* b : root.GetComponentsInChildren<engine::Button>(true)) {
      if (b->gameObject().name == name) return b->onClick.Invoke();
    }
    ADD_FAILURE() << "no button " << name;
  }

  TMVMainController* main = nullptr;
  TMVGameController* game = nullptr;
};

TEST_P(GameScreensScenario, ALostBallOffersRevivalAndLeavingItRecordsTheRunOnTheResult) {
  Play({.tapToStart = true});
  UserLocalData& user = *UserLocalData::Instance();
  const int coinsBefore = user.PlayerCoin();
  const int expBefore = user.PlayerExp();
  const auto scoresBefore = Rows("scores");
  TMVGameRevivalUI& revival = *main->gameRevivalUI;
  TMVGameResultUI& result = *main->gameResultUI;
  ASSERT_TRUE(StepUntil([&] { return revival.isShown(); }, 30));
  EXPECT_EQ(game->gameState, TMVGameController::GAME_OVER);
  EXPECT_FALSE(result.isShown());
  EXPECT_EQ(revival.timeRemainText->text->text, "3");
  EXPECT_FALSE(revival.exitButton->activeSelf());
  ASSERT_TRUE(StepUntil([&] { return revival.exitButton->activeSelf(); }, 5));
  const int score = game->score;
  const int star = game->currentStar;
  ASSERT_GT(score, 0);
  Press(revival.gameObject(), "ExitButton");

  ASSERT_TRUE(result.isShown());
  EXPECT_FALSE(revival.isShown());
  EXPECT_FALSE(main->gameUI->gameObject().activeSelf());
  EXPECT_FALSE(main->mainUI->gameObject().activeSelf());
  EXPECT_EQ(result.scoreText->text, std::to_string(score));
  EXPECT_EQ(result.bestScoreText->text, "Best: " + std::to_string(score));
  EXPECT_EQ(SongsService::Instance()->getHighScore(kSong), score);
  EXPECT_EQ(SongsService::Instance()->getHighScoreStar(kSong), star);
  EXPECT_EQ(user.PlayerCoin(), coinsBefore + TMVGameResultUI::CoinsForStars(star));
  EXPECT_EQ(user.PlayerExp(), expBefore + star);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Rows("scores"), scoresBefore + 1);
}

TEST_P(GameScreensScenario, AFullAutoplayRunEndsOnThreeStarsPaysLogsAndSubmitsAndReplayStartsAfresh) {
  Play({.autoplay = true});
  UserLocalData& user = *UserLocalData::Instance();
  user.PlayerCoin(20);
  const int expBefore = user.PlayerExp();
  const auto scoresBefore = Rows("scores");
  const auto logsBefore = Rows("event_logs");
  TMVGameResultUI& result = *main->gameResultUI;
  ASSERT_TRUE(StepUntil([&] { return result.isShown(); }, 120));
  EXPECT_FALSE(main->gameRevivalUI->isShown());  // no ball was lost
  EXPECT_EQ(game->currentStar, 3);
  EXPECT_TRUE(result.star1->activeSelf() && result.star2->activeSelf() && result.star3->activeSelf());
  EXPECT_EQ(result.coinText->text, "+9");
  EXPECT_EQ(user.PlayerCoin(), 29);
  EXPECT_EQ(user.PlayerExp(), expBefore + 3);
  EXPECT_EQ(SongsService::Instance()->getHighScoreStar(kSong), 3);
  EXPECT_EQ(SongsService::Instance()->getHighScore(kSong), std::stoi(result.scoreText->text));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Rows("scores"), scoresBefore + 1);
  EXPECT_EQ(Rows("event_logs"), logsBefore + 1);  // the coins, sent at once while signed in

  Press(result.gameObject(), "ReplayButton");
  EXPECT_FALSE(result.isShown());
  EXPECT_TRUE(main->gameUI->gameObject().activeSelf());
  EXPECT_EQ(game->score, 0);
  // The bot starts the new run; it plays like the first one.
  ASSERT_TRUE(StepUntil([&] { return game->gameState == TMVGameController::PLAYING; }, 10));
  ASSERT_TRUE(StepUntil([&] { return game->score > 0; }, 20));
  EXPECT_FALSE(result.isShown());
  EXPECT_EQ(user.PlayerCoin(), 29);  // nothing more is paid before this run ends
}

INSTANTIATE_TEST_SUITE_P(Sqlite, GameScreensScenario, ::testing::Values(DbEngine::Sqlite), DbEngineName);

}  // namespace
}  // namespace kelvora::testing
