// SPDX-License-Identifier: MIT
// How the grade of a ball follows the ring's distance from its landing point, through the game
// scene's real ring, ball and physics. The table of grades by offset is printed for tuning.
#include <gtest/gtest.h>

#include <cstdio>

#include "game/tmv_ring_grades.h"
#include "support/game_scene.h"

namespace kelvora {
namespace {

class RingGradesTest : public testing::GameSceneTest {};

// Moving the ring out from under the ball: clean through the ring first, then the first ball
// that touches the rim, lightly, and still goes in is good. The rim is built of many pieces;
// one touch that rolls over two of them is still one bounce, not a rattle.
TEST_F(RingGradesTest, TheFirstBallToTouchTheRimOnTheWayInIsGood) {
  ASSERT_NO_FATAL_FAILURE(Load({}));
  std::vector<float> offsets;
  for (int i = 0; i <= 50; ++i) offsets.push_back(0.02f * i);
  const auto grades = GradeBallsByRingOffset(*game, offsets, [this] { host.Frames(1); });
  ASSERT_EQ(grades.size(), offsets.size());
  std::printf("offset  grade    rim touches\n");
  for (const auto& g : grades) std::printf("%+6.2f  %-7s  %d\n", g.offset, g.grade.c_str(), g.rimTouches);

  std::size_t i = 0;
  while (i < grades.size() && grades[i].grade == "perfect") {
    EXPECT_EQ(grades[i].rimTouches, 0) << grades[i].offset;
    ++i;
  }
  ASSERT_GT(i, 5u) << "a ball near the middle of the ring is perfect";
  ASSERT_LT(i, grades.size());
  SCOPED_TRACE(grades[i].offset);
  EXPECT_EQ(grades[i].grade, "good");
  EXPECT_EQ(grades[i].rimTouches, 1);
  EXPECT_EQ(grades.back().grade, "lost") << "a ball a whole lane away is lost";
  for (const auto& g : grades) {
    EXPECT_TRUE(g.grade == "perfect" || g.grade == "good" || g.grade == "cool" || g.grade == "lost")
        << g.offset << ": " << g.grade << " (neither scored nor lost)";
  }
}

}  // namespace
}  // namespace kelvora
