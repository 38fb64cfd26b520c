// SPDX-License-Identifier: MIT
// The "TamvoloGame" scene played headless on virtual time: the lead-in and the hand-over of the
// clock to the audio, a whole song with the autoplay bot, a lost ball with the revival offer and
// a revived run, and the ring's drag.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "game/mouse_drag.h"
#include "game/tmv_game_controller.h"
#include "game/tmv_main_controller.h"
#include "game/tmv_music_controller.h"
#include "game/tmv_run_report.h"
#include "game/tmv_run_tools.h"
#include "scenes/ads_resources.h"
#include "scenes/tamvolo_game.h"
#include "support/game_scene.h"
#include "support/result_assertions.h"

namespace kelvora {
namespace {

using testing::kGameSceneSong;

class GameRunTest : public testing::GameSceneTest {
 protected:
  TMVRunReport* Report() { return engine::FindObjectOfType<TMVRunReport>(); }
};

TEST_F(GameRunTest, LeadInRunsOnFrameTimeThenTheClockFollowsTheAudio) {
  ASSERT_NO_FATAL_FAILURE(Load({}));
  EXPECT_EQ(TMVMainController::Instance()->songID, kGameSceneSong);
  EXPECT_EQ(game->gameState, TMVGameController::PREPARING);
  host.Frames(30);
  EXPECT_EQ(game->gameState, TMVGameController::PREPARING);  // nobody touched
  host.Tap(360, 300);
  host.Frames(1);
  ASSERT_EQ(game->gameState, TMVGameController::PLAYING);
  engine::AudioSource& audio = *game->musicController->audio();
  const double started = engine::Time::time();
  host.Frames(60);
  EXPECT_FALSE(audio.isPlaying());
  // The song stands at its start while the launch clock runs ahead by the flight time.
  EXPECT_FLOAT_EQ(game->timePlay, 0);
  EXPECT_NEAR(game->launchTime(), engine::Time::time() - started, 1e-3);
  float lastTime = game->timePlay, lastLaunch = game->launchTime();
  for (int i = 0; i < 120; ++i) {
    host.Frames(1);
    ASSERT_GE(game->timePlay, lastTime) << "frame " << i;
    ASSERT_GE(game->launchTime(), lastLaunch) << "frame " << i;
    ASSERT_LT(game->launchTime() - lastLaunch, 1.5 * engine::Time::deltaTime()) << "frame " << i;
    lastTime = game->timePlay;
    lastLaunch = game->launchTime();
  }
  ASSERT_TRUE(audio.isPlaying());
  // On the audio now, the launch clock still the flight time ahead.
  EXPECT_NEAR(game->timePlay, audio.time(), 1e-4);
  EXPECT_NEAR(game->timePlay, engine::Time::time() - started - 1.7, 1e-3);
  EXPECT_NEAR(game->launchTime(), game->timePlay + 1.7f, 1e-4);
}

// Beats in the first seconds fall due during the lead-in and across its hand-over to the
// audio: each is released once, at its own time, and lands on its beat.
TEST_F(GameRunTest, EarlyBeatsAcrossTheHandOverEachLandOnTheirBeat) {
  std::string notes;
  std::vector<float> beats;
  for (int i = 0; i < 16; ++i) {
    beats.push_back(0.5f + 0.4f * i);
    notes += (i ? "," : "") + std::to_string(beats.back());
  }
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(host.dataDir() + "/kv101.json",
                                                    "{\"start_time\":0,\"end_time\":8,\"notes\":[" + notes + "]}")));
  ASSERT_NO_FATAL_FAILURE(Load({.autoplay = true, .record = true}));
  for (int i = 0; i < 60 * 12 && game->gameState != TMVGameController::GAME_OVER; ++i) host.Frames(1);
  host.Seconds(2);
  ASSERT_NE(Report(), nullptr);
  const auto& balls = Report()->balls();
  ASSERT_EQ(balls.size(), beats.size());
  for (std::size_t i = 0; i < balls.size(); ++i) {
    SCOPED_TRACE(beats[i]);
    EXPECT_FLOAT_EQ(balls[i].beat, beats[i]);
    EXPECT_EQ(balls[i].grade, "perfect");
    ASSERT_TRUE(balls[i].arrival);
    EXPECT_NEAR(*balls[i].arrival, beats[i] + 0.2, 1e-3);
  }
}

TEST_F(GameRunTest, AutoplayPlaysTheWholeSongPerfectlyOnTheBeat) {
  RegisterAdsResources(host.host().resources());
  engine::LogCapture log;
  ASSERT_NO_FATAL_FAILURE(Load({.autoplay = true, .record = true}));
  for (int i = 0; i < 60 * 80 && game->gameState != TMVGameController::GAME_OVER; ++i) host.Frames(1);
  host.Seconds(2);
  ASSERT_EQ(game->gameState, TMVGameController::GAME_OVER);
  EXPECT_EQ(game->currentStar, 3);
  const auto& balls = Report() ? Report()->balls() : std::vector<TMVRunReport::BallRecord>{};
  ASSERT_EQ(balls.size(), 97u);
  for (const auto& b : balls) {
    SCOPED_TRACE(b.beat);
    EXPECT_EQ(b.grade, "perfect");
    ASSERT_TRUE(b.arrival);
    EXPECT_NEAR(*b.arrival, b.beat + 0.2, 1e-3);
  }
  // Three stars: the scene's rating prompt had its chance.
  EXPECT_TRUE(log.Contains(" Is rate ")) << "the game scene offers no rating prompt";
}

TEST_F(GameRunTest, ALostBallStopsTheRunAndARevivalResumesWithoutLeadIn) {
  ASSERT_NO_FATAL_FAILURE(Load({.tapToStart = true, .record = true}));
  for (int i = 0; i < 60 * 20 && game->gameState != TMVGameController::GAME_OVER; ++i) host.Frames(1);
  ASSERT_EQ(game->gameState, TMVGameController::GAME_OVER);
  EXPECT_TRUE(TMVMainController::Instance()->revivalOfferPending());
  engine::AudioSource& audio = *game->musicController->audio();
  EXPECT_FALSE(audio.isPlaying());
  const double pausedAt = audio.time();
  const int score = game->score;
  ASSERT_NE(Report(), nullptr);
  const auto& balls = Report()->balls();
  ASSERT_FALSE(balls.empty());
  // The ring waits in the middle lane: the first ball (always there) scores, the first one
  // that changes lane is lost.
  EXPECT_EQ(balls.front().grade, "perfect");

  game->Revival();
  EXPECT_EQ(game->gameState, TMVGameController::PREPARING);
  host.Tap(360, 300);
  host.Frames(2);
  EXPECT_EQ(game->gameState, TMVGameController::PLAYING);
  EXPECT_TRUE(audio.isPlaying());
  EXPECT_NEAR(audio.time(), pausedAt + engine::Time::deltaTime(), 2e-3);
  EXPECT_EQ(game->score, score);
  EXPECT_EQ(game->revivalTime, 1);
}

TEST_F(GameRunTest, TheRingFollowsTheDragOnePointThreeTimesWithinTheLanes) {
  ASSERT_NO_FATAL_FAILURE(Load({}));
  MouseDrag* drag = engine::FindObjectOfType<MouseDrag>();
  ASSERT_NE(drag, nullptr);
  engine::Camera& cam = *engine::Camera::main();
  engine::Transform& holder = drag->transform();
  holder.SetPosition({-2, holder.position().y, holder.position().z});
  const engine::Vector3 at = holder.position();
  auto screen = [&](float worldX) {
    const engine::Vector3 p = cam.WorldToScreenPoint({worldX, at.y, at.z});
    return engine::Vector2{p.x, p.y};
  };
  auto& input = engine::Input::State();
  input.Push({engine::InputEvent::Kind::PointerDown, 0, screen(-2)});
  host.Frames(1);
  input.Push({engine::InputEvent::Kind::PointerMove, 0, screen(-1)});
  host.Frames(1);
  EXPECT_NEAR(holder.position().x, -2 + 1.3f, 1e-3);
  // Far past the right edge: held at x = 2, and a move back starts from there.
  input.Push({engine::InputEvent::Kind::PointerMove, 0, screen(4)});
  host.Frames(1);
  EXPECT_FLOAT_EQ(holder.position().x, 2.0f);
  input.Push({engine::InputEvent::Kind::PointerMove, 0, screen(3.5f)});
  host.Frames(1);
  EXPECT_NEAR(holder.position().x, 2 - 0.65f, 1e-3);
  EXPECT_FLOAT_EQ(holder.position().y, at.y);
  input.Push({engine::InputEvent::Kind::PointerUp, 0, screen(3.5f)});
  host.Frames(1);
}

}  // namespace
}  // namespace kelvora
