// SPDX-License-Identifier: MIT
// Pausing a run in the "TamvoloGame" scene on virtual time: the back key or the HUD button
// stops music, balls and lead-in where they are; Resume counts 3-2-1 and the whole song still
// lands every beat once, on time; Restart waits for a new start; the keyboard moves the ring.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/runtime.h"
#include "engine/input/input.h"
#include "game/mouse_drag.h"
#include "game/tmv_basket_ball.h"
#include "game/tmv_basket_ball_controller.h"
#include "game/tmv_game_controller.h"
#include "game/tmv_main_controller.h"
#include "game/tmv_music_controller.h"
#include "game/tmv_pause_ui.h"
#include "game/tmv_run_report.h"
#include "game/tmv_run_tools.h"
#include "scenes/tamvolo_game.h"
#include "support/game_scene.h"

namespace kelvora {
namespace {

class GamePauseTest : public testing::GameSceneTest {
 protected:
  void LoadWithPause(GameRunToolOptions tools) {
    ASSERT_NO_FATAL_FAILURE(Load(tools));
    pause = engine::FindObjectOfType<TMVPauseUI>();
    ASSERT_NE(pause, nullptr);
  }
  engine::AudioSource& Audio() { return *game->musicController->audio(); }
  // The first ball in the air, or null.
  TMVBasketBall* FlyingBall() {
    for (TMVBasketBall* b : game->ballController->BallsInUse()) {
      if (b->gameObject().activeInHierarchy() && b->isMoving) return b;
    }
    return nullptr;
  }

  TMVPauseUI* pause = nullptr;
};

TEST_F(GamePauseTest, BackKeyPausesMusicAndBallsAndResumeLandsEveryBeatOnceOnTime) {
  ASSERT_NO_FATAL_FAILURE(LoadWithPause({.autoplay = true, .record = true}));
  EXPECT_FALSE(pause->pauseButton->activeSelf());  // no pause before the run starts
  for (int i = 0; i < 60 * 10 && !(Audio().isPlaying() && Audio().time() > 8); ++i) host.Frames(1);
  ASSERT_EQ(game->gameState, TMVGameController::PLAYING);
  EXPECT_TRUE(pause->pauseButton->activeSelf());
  ASSERT_NE(FlyingBall(), nullptr);

  host.Key("escape");
  host.Frames(1);
  ASSERT_EQ(game->gameState, TMVGameController::PAUSE);
  EXPECT_TRUE(pause->isOpen());
  EXPECT_FALSE(pause->pauseButton->activeSelf());
  EXPECT_FALSE(Audio().isPlaying());
  const double heldAudio = Audio().time();
  const float heldClock = game->timePlay;
  const int heldNote = game->musicController->currentNoteIndex;
  TMVBasketBall* ball = FlyingBall();
  ASSERT_NE(ball, nullptr);
  const engine::Vector3 heldBall = ball->transform().position();
  host.Seconds(5);
  EXPECT_EQ(Audio().time(), heldAudio);
  EXPECT_EQ(game->timePlay, heldClock);
  EXPECT_EQ(game->musicController->currentNoteIndex, heldNote);
  EXPECT_EQ(ball->transform().position().x, heldBall.x);
  EXPECT_EQ(ball->transform().position().y, heldBall.y);

  // The back key on the open popup resumes: 3-2-1 on real time, then the run plays on.
  host.Key("escape");
  host.Frames(1);
  EXPECT_TRUE(pause->isCountingDown());
  EXPECT_EQ(pause->countdownText->text, "3");
  host.Seconds(1.5);
  EXPECT_EQ(pause->countdownText->text, "2");
  EXPECT_EQ(game->gameState, TMVGameController::PAUSE);
  EXPECT_EQ(Audio().time(), heldAudio);
  host.Seconds(1.6);
  ASSERT_EQ(game->gameState, TMVGameController::PLAYING);
  EXPECT_FALSE(pause->isOpen());
  EXPECT_TRUE(Audio().isPlaying());
  EXPECT_EQ(engine::Time::timeScale(), 1.0f);

  for (int i = 0; i < 60 * 90 && game->gameState != TMVGameController::GAME_OVER; ++i) host.Frames(1);
  host.Seconds(2);
  ASSERT_EQ(game->gameState, TMVGameController::GAME_OVER);
  const auto& balls = engine::FindObjectOfType<TMVRunReport>()->balls();
  ASSERT_EQ(balls.size(), 97u);  // none lost, none twice
  for (std::size_t i = 0; i < balls.size(); ++i) {
    SCOPED_TRACE(balls[i].beat);
    if (i > 0) EXPECT_GT(balls[i].beat, balls[i - 1].beat);
    EXPECT_EQ(balls[i].grade, "perfect");
    ASSERT_TRUE(balls[i].arrival);
    EXPECT_NEAR(*balls[i].arrival, balls[i].beat + 0.2, 1e-3);
  }
}

TEST_F(GamePauseTest, PauseInTheLeadInHoldsItAndTheMusicStartsAfterTheRestOfIt) {
  ASSERT_NO_FATAL_FAILURE(LoadWithPause({}));
  host.Key("space");  // the keyboard's start
  host.Frames(1);
  ASSERT_EQ(game->gameState, TMVGameController::PLAYING);
  host.Seconds(0.5);
  const float launch = game->launchTime();
  ASSERT_TRUE(pause->Open());
  host.Seconds(4);
  EXPECT_EQ(game->launchTime(), launch);
  EXPECT_FALSE(Audio().isPlaying());
  pause->Resume();
  host.Seconds(3.05);
  ASSERT_EQ(game->gameState, TMVGameController::PLAYING);
  // 1.2 s of lead-in were left: the music is still waiting just before, playing just after.
  host.Seconds(1.1);
  EXPECT_FALSE(Audio().isPlaying());
  host.Seconds(0.2);
  EXPECT_TRUE(Audio().isPlaying());
}

TEST_F(GamePauseTest, PauseOnlyInARunAndRestartWaitsForANewStart) {
  ASSERT_NO_FATAL_FAILURE(LoadWithPause({}));
  host.Key("escape");  // nothing to pause yet
  host.Frames(1);
  EXPECT_EQ(game->gameState, TMVGameController::PREPARING);
  EXPECT_FALSE(pause->isOpen());
  host.Tap(360, 300);
  host.Frames(1);
  host.Seconds(3);  // into the song
  ASSERT_TRUE(Audio().isPlaying());
  ASSERT_TRUE(pause->Open());
  EXPECT_FALSE(pause->Open());  // already open
  pause->Restart();
  host.Frames(1);
  EXPECT_EQ(game->gameState, TMVGameController::PREPARING);
  EXPECT_FALSE(pause->isOpen());
  EXPECT_EQ(engine::Time::timeScale(), 1.0f);
  EXPECT_FALSE(Audio().isPlaying());
  EXPECT_NEAR(Audio().time(), game->musicController->levelStartTime(), 1e-6);
  EXPECT_EQ(game->musicController->currentNoteIndex, -1);
}

TEST_F(GamePauseTest, KeysMoveTheRingALaneAtATimeOrStraightToALane) {
  ASSERT_NO_FATAL_FAILURE(LoadWithPause({}));
  host.Key("space");
  host.Frames(1);
  ASSERT_EQ(game->gameState, TMVGameController::PLAYING);
  auto* drag = engine::FindObjectOfType<MouseDrag>();
  ASSERT_NE(drag, nullptr);
  const struct {
    const char* key;
    float x;
  } steps[] = {{"right", 1}, {"d", 2}, {"d", 2}, {"left", 1}, {"a", 0}, {"1", -2}, {"5", 2}, {"3", 0}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.key);
    host.Key(s.key);
    host.Frames(1);
    // A glide, not a jump: a lane takes a few frames.
    host.Frames(20);
    EXPECT_FLOAT_EQ(drag->transform().position().x, s.x);
  }
  host.Key("left");
  host.Frames(2);
  const float midway = drag->transform().position().x;
  EXPECT_LT(midway, 0);
  EXPECT_GT(midway, -1);
}

}  // namespace
}  // namespace kelvora
