// SPDX-License-Identifier: MIT
// TMVGameController: the score and streak table with its grade texts, star thresholds and the
// progress bar, the two ends of a run (the second ignored), revival carrying the run on, replay.
#include <gtest/gtest.h>

#include "engine/ui/text.h"
#include "game/tmv_basket_ball.h"
#include "game/tmv_basket_ball_controller.h"
#include "game/tmv_basket_ball_ring.h"
#include "game/tmv_game_controller.h"
#include "game/tmv_game_ui.h"
#include "game/tmv_music_controller.h"
#include "scenes/tamvolo_game.h"
#include "unit/game/game_fixture.h"

namespace kelvora {
namespace {

using engine::GameObject;

class GameControllerTest : public ::testing::Test, public game_test::GameFixture {
 protected:
  void SetUp() override {
    GiveClip(100);
    GameObject& go = GameObject::Create("Game");
    music = &go.AddComponent<TMVMusicController>();
    balls = &go.AddComponent<TMVBasketBallController>();
    game = &go.AddComponent<TMVGameController>();
    music->levelData = game_test::Level({1, 2, 3, 4}, 0, 0);
    music->totalTimePlay = 100;
    balls->basketBallTemplate = MakeTamvoloBall;
    balls->gameController = game;
    game->musicController = music;
    game->ballController = balls;
    game->ballRingController = &GameObject::Create("Ring", &GameObject::Create("Holder").transform())
                                    .AddComponent<TMVBasketBallRing>();
    GameObject& uiObject = GameObject::CreateUI("GameUI");
    ui = &uiObject.AddComponent<TMVGameUI>();
    GameObject& bonusObject = GameObject::CreateUI("Bonus", &uiObject.transform());
    auto& bonus = bonusObject.AddComponent<TextBonusEffect>();
    label = &GameObject::CreateUI("Label", &bonusObject.transform()).AddComponent<engine::Text>();
    bonus.mainText = label;
    ui->scoreBonusText = &bonus;
    ui->scoreText = &GameObject::CreateUI("Score", &uiObject.transform()).AddComponent<engine::Text>();
    progress = &static_cast<engine::RectTransform&>(GameObject::CreateUI("Bar", &uiObject.transform()).transform());
    ui->progressStar = progress;
    game->gameUI = ui;
    host.Frames(1);  // Start: the reset
    ball = MakeTamvoloBall(nullptr).GetComponent<TMVBasketBall>();
  }
  void Score(int bounces) {
    ball->bounceTimes = bounces;
    ball->hasScore = true;
    game->OnAddScore(*ball);
  }

  TMVMusicController* music = nullptr;
  TMVBasketBallController* balls = nullptr;
  TMVGameController* game = nullptr;
  TMVGameUI* ui = nullptr;
  engine::Text* label = nullptr;
  engine::RectTransform* progress = nullptr;
  TMVBasketBall* ball = nullptr;
};

TEST_F(GameControllerTest, ScoreAndStreakTable) {
  struct Step {
    int bounces;
    int added;
    int streak;
    const char* text;
  };
  const Step steps[] = {
      {0, 4, 1, "Perfect"}, {0, 5, 2, "Perfect x2"}, {0, 6, 3, "Perfect x3"}, {1, 2, 0, "Good"},
      {0, 4, 1, "Perfect"}, {2, 1, 0, "Cool"},       {5, 1, 0, "Cool"},
  };
  int total = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text);
    Score(s.bounces);
    total += s.added;
    EXPECT_EQ(game->score, total);
    EXPECT_EQ(game->perfectCount, s.streak);
    EXPECT_EQ(label->text, s.text);
    EXPECT_EQ(ui->scoreText->text, std::to_string(total));
  }
}

TEST_F(GameControllerTest, StarThresholdsAndTheirMoments) {
  struct Case {
    float progress;
    int stars;
  };
  for (const Case& c : {Case{0.29f, 0}, Case{0.30f, 1}, Case{0.59f, 1}, Case{0.60f, 2}, Case{0.99f, 2},
                        Case{1.0f, 3}, Case{1.2f, 3}}) {
    EXPECT_EQ(game->GetStarByProgress(c.progress), c.stars) << c.progress;
  }
  // Progress moves the stars and bar only on a score or at the stop.
  game->timePlay = 69;  // (69 - 0 + 1) / 100
  EXPECT_EQ(game->currentStar, 0);
  EXPECT_FLOAT_EQ(progress->sizeDelta.x, 0);
  Score(0);
  EXPECT_EQ(game->currentStar, 2);
  EXPECT_FLOAT_EQ(progress->sizeDelta.x, ui->progressWidth * 0.7f);
  // Stars never go down within a run.
  game->timePlay = 10;
  Score(0);
  EXPECT_EQ(game->currentStar, 2);
}

TEST_F(GameControllerTest, SecondEndIsIgnored) {
  game->gameState = TMVGameController::PLAYING;
  game->timePlay = 99.5f;
  game->GameOver();
  EXPECT_EQ(game->gameState, TMVGameController::GAME_OVER);
  EXPECT_EQ(game->currentStar, 3);
  // A ball lost after the song's end changes nothing, and does not remove the balls in the air.
  balls->GenerateBasketBall(5.0f);
  game->CheckGameOver(*balls->lastBall);
  EXPECT_EQ(balls->BallsInUse().size(), 1u);
  // One that scored never ends a run.
  game->gameState = TMVGameController::PLAYING;
  ball->hasScore = true;
  EXPECT_FALSE(game->CheckGameOver(*ball));
  EXPECT_EQ(game->gameState, TMVGameController::PLAYING);
  ball->hasScore = false;
  EXPECT_TRUE(game->CheckGameOver(*ball));
  EXPECT_TRUE(balls->BallsInUse().empty());
}

TEST_F(GameControllerTest, RevivalCarriesTheRunOnAndReplayResetsIt) {
  game->gameState = TMVGameController::PLAYING;
  Score(0);
  Score(0);
  game->timePlay = 40;
  Score(1);
  Score(0);
  const int score = game->score;
  ball->hasScore = false;
  game->CheckGameOver(*ball);
  ASSERT_EQ(game->gameState, TMVGameController::GAME_OVER);
  EXPECT_EQ(game->currentStar, 1);
  for (int n = 1; n <= 3; ++n) {
    game->Revival();
    EXPECT_EQ(game->gameState, TMVGameController::PREPARING);
    EXPECT_EQ(game->revivalTime, n);
    EXPECT_TRUE(game->isRevival);
    EXPECT_EQ(game->score, score);
    EXPECT_EQ(game->perfectCount, 1);
    EXPECT_EQ(game->currentStar, 1);
    EXPECT_FLOAT_EQ(game->timePlay, 40);
    // A revival answers a lost ball only.
    game->Revival();
    EXPECT_EQ(game->revivalTime, n);
    game->gameState = TMVGameController::PLAYING;
    game->CheckGameOver(*ball);
  }
  // Resuming plays the audio at once, without the lead-in.
  game->gameState = TMVGameController::PREPARING;
  game->StartGame();
  EXPECT_TRUE(music->audio()->isPlaying());
  Score(0);
  EXPECT_EQ(game->perfectCount, 2);

  game->Replay();
  EXPECT_EQ(game->score, 0);
  EXPECT_EQ(game->currentStar, 0);
  EXPECT_EQ(game->perfectCount, 0);
  EXPECT_EQ(game->revivalTime, 0);
  EXPECT_FALSE(game->isRevival);
  EXPECT_EQ(game->gameState, TMVGameController::PREPARING);
  EXPECT_FALSE(music->audio()->isPlaying());
  EXPECT_DOUBLE_EQ(music->audio()->time(), 0.0);
}

}  // namespace
}  // namespace kelvora
