// SPDX-License-Identifier: MIT
// OffsetCalibration on scripted taps: a steady lag comes back as the offset, a random spread
// still converges, stray taps are set aside, and too few agreeing taps suggest nothing.
#include "audio/offset_calibration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace kelvora {
namespace {

constexpr double kFirst = 1.0;
constexpr double kInterval = 0.5;
constexpr double kDeviceDelay = 0.023;

// 16 taps, each `lag` plus a uniform spread of ±`spread` after a click is heard.
OffsetCalibration Tapped(double lag, double spread, unsigned seed, int strays = 0) {
  OffsetCalibration c(kFirst, kInterval, kDeviceDelay);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(-spread, spread);
  for (int k = 0; k < OffsetCalibration::kTapsWanted; ++k) {
    const double click = kFirst + (k + 2) * kInterval;
    // A stray tap lands a good way off its click (the player missed one and caught up).
    const double off = k < strays ? 0.2 : lag + jitter(rng);
    c.AddTap(click + kDeviceDelay + off);
  }
  return c;
}

TEST(OffsetCalibrationTest, SteadyLagOrEarlinessComesBackAsTheOffset) {
  const struct {
    double lag;
    int expected;
  } cases[] = {{0.040, 40}, {0.0, 0}, {-0.065, -65}, {0.180, 180}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lag);
    auto cal = Tapped(c.lag, 0.0, 1);
    EXPECT_TRUE(cal.complete());
    ASSERT_TRUE(cal.SuggestedOffsetMs());
    EXPECT_NEAR(*cal.SuggestedOffsetMs(), c.expected, 3);
  }
}

TEST(OffsetCalibrationTest, ThirtyMillisecondsOfSpreadStillConvergeWithinFive) {
  // Taps spread at random over 30 ms around a 40 ms lag, in 200 sessions of 16 taps: the median
  // of 16 such taps is within 5 ms in about nine sessions of ten, never far off.
  int within = 0;
  double sum = 0;
  constexpr int kSessions = 200;
  for (unsigned seed = 1; seed <= kSessions; ++seed) {
    SCOPED_TRACE(seed);
    auto cal = Tapped(0.040, 0.015, seed);
    ASSERT_TRUE(cal.SuggestedOffsetMs());
    const int error = std::abs(*cal.SuggestedOffsetMs() - 40);
    EXPECT_LE(error, 12);
    within += error <= 5 ? 1 : 0;
    sum += error;
  }
  EXPECT_GE(within, kSessions * 85 / 100);
  EXPECT_LE(sum / kSessions, 3.5);
}

TEST(OffsetCalibrationTest, StrayTapsAreSetAsideAndTooFewAgreeingTapsSuggestNothing) {
  auto three = Tapped(0.040, 0.002, 3, 3);
  ASSERT_TRUE(three.SuggestedOffsetMs());
  EXPECT_NEAR(*three.SuggestedOffsetMs(), 40, 3);

  OffsetCalibration few(kFirst, kInterval, kDeviceDelay);
  for (int k = 0; k < OffsetCalibration::kTapsNeeded - 1; ++k) few.AddTap(kFirst + k * kInterval + kDeviceDelay);
  EXPECT_FALSE(few.SuggestedOffsetMs());

  // Taps all over the place: no majority within the outlier bound.
  OffsetCalibration scattered(kFirst, kInterval, kDeviceDelay);
  for (int k = 0; k < 16; ++k) scattered.AddTap(kFirst + k * kInterval + kDeviceDelay + (k % 8) * 0.06 - 0.21);
  EXPECT_FALSE(scattered.SuggestedOffsetMs());

  // A tap before the track starts counts for nothing.
  OffsetCalibration early(kFirst, kInterval, kDeviceDelay);
  EXPECT_FALSE(early.AddTap(0.5));
  EXPECT_EQ(early.taps(), 0);
}

}  // namespace
}  // namespace kelvora
