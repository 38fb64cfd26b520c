// SPDX-License-Identifier: MIT
// The play screen's presentation in the built game scene: the result card reveals its stars in
// turn and counts its score up while the screen's own score label keeps the final value; it shows
// the run's grade counts and longest streak; the song is named until the run is under way; the
// streak badge and the ring's flash follow the run; the court lights flare on the beat.
#include <gtest/gtest.h>

#include "engine/core/runtime.h"
#include <cmath>

#include "game/tmv_basket_ball.h"
#include "game/tmv_basket_ball_controller.h"
#include "game/tmv_game_controller.h"
#include "game/tmv_play_effects.h"
#include "unit/game_screens/screens_fixture.h"

namespace kelvora::screens_test {
namespace {

class PresentationTest : public ScreensFixture {
 protected:
  TMVGameController& game() { return *main->gameController; }
};

TEST_F(PresentationTest, ResultCardRevealsStarsInTurnCountsUpAndTellsTheRun) {
  game().tally = {.perfect = 5, .good = 2, .cool = 1, .longestStreak = 4};
  result->Show(kSong, "Midnight Harbor", 90, 2);
  TMVResultCardEffect& card = *result->cardEffect;
  // The screen's rules hold at once: final score, the earned stars shown.
  EXPECT_EQ(result->scoreText->text, "90");
  ASSERT_TRUE(result->star1->activeSelf() && result->star2->activeSelf());
  EXPECT_FALSE(result->star3->activeSelf());
  EXPECT_EQ(card.perfectText->text, "5");
  EXPECT_EQ(card.goodText->text, "2");
  EXPECT_EQ(card.coolText->text, "1");
  EXPECT_EQ(card.streakText->text, "4");
  ASSERT_TRUE(card.countText->gameObject().activeSelf());
  EXPECT_EQ(card.countText->text, "0");
  EXPECT_FLOAT_EQ(result->scoreText->color.a, 0);

  // The first star pops before the second; the score is part-way.
  host.Seconds(0.45);
  EXPECT_GT(result->star1->transform().localScale.x, 0.5f);
  EXPECT_FLOAT_EQ(result->star2->transform().localScale.x, 0);
  const int partWay = std::stoi(card.countText->text);
  EXPECT_GT(partWay, 0);
  EXPECT_LT(partWay, 90);
  EXPECT_EQ(result->scoreText->text, "90");

  host.Seconds(1.5);
  EXPECT_FLOAT_EQ(result->star1->transform().localScale.x, 1);
  EXPECT_FLOAT_EQ(result->star2->transform().localScale.x, 1);
  EXPECT_FALSE(card.countText->gameObject().activeSelf());
  EXPECT_FLOAT_EQ(result->scoreText->color.a, 1);
}

TEST_F(PresentationTest, ResultWithoutPointsShowsTheScoreStraightAway) {
  result->Show(kSong, "Midnight Harbor", 0, 0);
  EXPECT_FALSE(result->cardEffect->countText->gameObject().activeSelf());
  EXPECT_FLOAT_EQ(result->scoreText->color.a, 1);
  EXPECT_EQ(result->cardEffect->perfectText->text, "0");
}

TEST_F(PresentationTest, TallyCountsGradesAndTheLongestStreakThroughARevivalUntilReplay) {
  TMVBasketBall& ball = *engine::FindObjectOfType<TMVBasketBallController>()
                             ->basketBallTemplate(nullptr)
                             .GetComponent<TMVBasketBall>();
  game().gameState = TMVGameController::PLAYING;
  auto score = [&](int bounces) {
    ball.bounceTimes = bounces;
    ball.hasScore = true;
    game().OnAddScore(ball);
  };
  for (int b : {0, 0, 0, 1, 0, 2, 5}) score(b);
  ball.hasScore = false;
  game().CheckGameOver(ball);
  game().Revival();
  score(0);
  score(0);
  EXPECT_EQ(game().tally.perfect, 6);
  EXPECT_EQ(game().tally.good, 1);
  EXPECT_EQ(game().tally.cool, 2);
  EXPECT_EQ(game().tally.longestStreak, 3);
  game().Replay();
  EXPECT_EQ(game().tally.perfect + game().tally.good + game().tally.cool + game().tally.longestStreak, 0);
}

TEST_F(PresentationTest, SongIsNamedBeforeTheRunAndTheStreakBadgeFollowsPerfects) {
  auto* banner = engine::FindObjectOfType<TMVSongTitleBanner>();
  auto* badge = engine::FindObjectOfType<TMVStreakBadge>();
  ASSERT_TRUE(banner && badge);
  host.Frames(1);
  ASSERT_TRUE(banner->title->gameObject().activeSelf());
  EXPECT_EQ(banner->title->text, "Midnight Harbor");
  EXPECT_FALSE(banner->singer->text.empty());

  // Points on the board: the run is under way, the name fades out.
  game().gameState = TMVGameController::PLAYING;
  game().score = 4;
  game().perfectCount = 3;
  host.Seconds(0.6);
  EXPECT_FALSE(banner->title->gameObject().activeSelf());
  ASSERT_TRUE(badge->badge->activeSelf());
  EXPECT_EQ(badge->label->text, "STREAK 3");
  game().perfectCount = 1;
  host.Frames(1);
  EXPECT_FALSE(badge->badge->activeSelf());
}

TEST_F(PresentationTest, RingFlashesOnEveryPerfectAndFadesAgain) {
  auto* flash = engine::FindObjectOfType<TMVRingFlash>();
  ASSERT_TRUE(flash && flash->glow && flash->rim);
  const engine::Color rest = flash->rim->color;
  host.Frames(1);
  EXPECT_FLOAT_EQ(flash->glow->color.a, 0);
  game().tally.perfect += 1;
  host.Frames(1);
  EXPECT_GT(flash->glow->color.a, 0.5f);
  EXPECT_NE(flash->rim->color, rest);
  host.Seconds(0.6);
  EXPECT_FLOAT_EQ(flash->glow->color.a, 0);
  EXPECT_EQ(flash->rim->color, rest);
}

TEST(BeatLightsTest, FlareIsFullOnABeatAndDecaysUntilTheNext) {
  const std::vector<float> beats{1.0f, 2.0f, 2.5f};
  struct Case {
    float at;
    float flare;
  };
  const float d = 0.2f;
  const Case cases[] = {
      {0.5f, 0},                    // before the first beat
      {1.0f, 1},                    // on it
      {1.2f, std::exp(-1.0f)},      // one decay later
      {1.99f, std::exp(-0.99f / d)},  // nearly gone just before the next
      {2.0f, 1},                    // the next beat
      {2.6f, std::exp(-0.5f)},      // from the latest beat, not the first
      {9.0f, std::exp(-6.5f / d)},  // after the last
  };
  for (const Case& c : cases) EXPECT_NEAR(TMVBeatLights::Flare(beats, c.at, d), c.flare, 1e-4f) << c.at;
  EXPECT_EQ(TMVBeatLights::Flare({}, 3.0f, d), 0);
}

}  // namespace
}  // namespace kelvora::screens_test
