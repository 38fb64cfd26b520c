// SPDX-License-Identifier: MIT
// How the grade of a ball follows the ring's distance from its landing point, through the game
// scene's real ring, ball and physics. The table of grades by offset is printed for tuning.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "game/tmv_ring_grades.h"
#include "support/game_scene.h"

namespace kelvora {
namespace {

class RingGradesTest : public testing::GameSceneTest {};

constexpr std::array<const char*, 4> kOrder = {"perfect", "good", "cool", "lost"};

int Rank(const std::string& grade) {
  return static_cast<int>(std::find(kOrder.begin(), kOrder.end(), grade) - kOrder.begin());
}

// Sliding the ring away from the ball on either side: clean through the ring in the middle,
// then a band where it touches the rim once and still goes in, then a band where it rattles in,
// then lost. Each band is one stretch a player can feel (at least three steps of 0.02 wide),
// never broken by a grade of another band.
TEST_F(RingGradesTest, GradesAreFourOrderedBandsOnEitherSideOfTheLandingPoint) {
  ASSERT_NO_FATAL_FAILURE(Load({}));
  constexpr int kSteps = 45;
  std::vector<float> offsets;
  for (int i = -kSteps; i <= kSteps; ++i) offsets.push_back(0.02f * static_cast<float>(i));
  const auto grades = GradeBallsByRingOffset(*game, offsets, [this] { host.Frames(1); });
  ASSERT_EQ(grades.size(), offsets.size());
  std::printf("offset  grade    rim touches\n");
  for (const auto& g : grades) std::printf("%+6.2f  %-7s  %d\n", g.offset, g.grade.c_str(), g.rimTouches);

  for (const auto& g : grades) {
    SCOPED_TRACE(g.offset);
    ASSERT_LT(Rank(g.grade), static_cast<int>(kOrder.size())) << g.grade << " (neither scored nor lost)";
    if (g.grade == "perfect") {
      EXPECT_EQ(g.rimTouches, 0);
    } else if (g.grade == "good") {
      EXPECT_EQ(g.rimTouches, 1);
    } else if (g.grade == "cool") {
      EXPECT_GE(g.rimTouches, 2);
    }
  }
  for (const int side : {-1, 1}) {
    SCOPED_TRACE(side < 0 ? "ring left of the ball" : "ring right of the ball");
    std::array<int, 4> width{};
    int highest = 0;
    for (int k = 0; k <= kSteps; ++k) {
      const auto& g = grades[static_cast<std::size_t>(kSteps + side * k)];
      const int rank = Rank(g.grade);
      EXPECT_GE(rank, highest) << "at " << g.offset << " " << g.grade << " after " << kOrder[highest];
      highest = std::max(highest, rank);
      width[static_cast<std::size_t>(rank)] += 1;
    }
    EXPECT_EQ(grades[static_cast<std::size_t>(kSteps)].grade, "perfect") << "a ball dropped in the middle";
    for (std::size_t r = 0; r < kOrder.size(); ++r) EXPECT_GE(width[r], 3) << kOrder[r] << " band";
  }
}

}  // namespace
}  // namespace kelvora
