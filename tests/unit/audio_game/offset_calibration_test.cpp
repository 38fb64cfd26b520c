// SPDX-License-Identifier: MIT
// OffsetCalibration on scripted taps: a steady lag comes back as the offset, a random spread
// still converges (with more taps asked for), stray taps are set aside, and too few agreeing
// taps suggest nothing.
#include "audio/offset_calibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

namespace kelvora {
namespace {

constexpr double kFirst = 1.0;
constexpr double kInterval = 0.5;
constexpr double kDeviceDelay = 0.023;

enum class Spread { kUniform, kNormal };

// Taps until the calibration has enough, each `lag` after a click is heard plus a random error
// (uniform within ±`spread`, or normal with that standard deviation); the first `strays` taps
// land a good way off their click (the player missed one and caught up).
OffsetCalibration Tapped(double lag, double spread, unsigned seed, int strays = 0, Spread shape = Spread::kUniform) {
  OffsetCalibration c(kFirst, kInterval, kDeviceDelay);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uniform(-spread, spread);
  std::normal_distribution<double> normal(0.0, spread);
  for (int k = 0; !c.complete() && k < 1000; ++k) {
    const double click = kFirst + (k + 2) * kInterval;
    const double jitter = spread == 0 ? 0.0 : shape == Spread::kUniform ? uniform(rng) : normal(rng);
    const double off = k < strays ? 0.2 : lag + jitter;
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

TEST(OffsetCalibrationTest, SpreadTapsConvergeWithinFiveMillisecondsInEverySession) {
  // Many sessions around a 40 ms lag: every one must suggest within 5 ms. Tight tappers are done
  // after about the first 16 taps; spread ones are asked for more, never beyond the most.
  const struct {
    const char* name;
    double spread;
    Spread shape;
    int strays;
  } cases[] = {
      {"30 ms window", 0.015, Spread::kUniform, 0},
      {"30 ms window, 3 strays", 0.015, Spread::kUniform, 3},
      {"normal, sd 8.7 ms", 0.0087, Spread::kNormal, 0},
      {"normal, sd 4 ms", 0.004, Spread::kNormal, 0},
  };
  constexpr unsigned kSessions = 2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int worst = 0, most = 0;
    long taps = 0;
    for (unsigned seed = 1; seed <= kSessions; ++seed) {
      auto cal = Tapped(0.040, c.spread, seed, c.strays, c.shape);
      ASSERT_TRUE(cal.complete());
      ASSERT_TRUE(cal.SuggestedOffsetMs()) << "seed " << seed;
      worst = std::max(worst, std::abs(*cal.SuggestedOffsetMs() - 40));
      most = std::max(most, cal.taps());
      taps += cal.taps();
    }
    EXPECT_LE(worst, 5);
    EXPECT_LE(most, OffsetCalibration::kTapsMost);
    if (c.spread < 0.005) EXPECT_LT(taps, static_cast<long>(kSessions) * 20);
    if (c.spread > 0.008) EXPECT_GT(taps, static_cast<long>(kSessions) * (OffsetCalibration::kTapsWanted + 8));
  }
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
