// SPDX-License-Identifier: MIT
// The device clock on a manual time source: a smooth, monotonic line through buffer reports
// that come late, early and bunched, resynchronised after a stall, never ahead of the frames
// handed over.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "engine/audio/audio_clock.h"

namespace kelvora {
namespace {

constexpr int kRate = 44100;
constexpr int kBuffer = 1024;

struct Report {
  double at;
  std::int64_t start;
};

// Reads the clock every millisecond from the first report to the last, applying the reports
// on the way; checks monotony and speed, and returns the worst distance from `ideal(t)`
// after `settle` seconds.
double Drive(const std::vector<Report>& reports, double settle, double (*ideal)(double)) {
  engine::ManualClock time;
  engine::AudioDeviceClock clock(time, kRate);
  std::size_t next = 0;
  double last = -1, worst = 0;
  const double begin = reports.front().at;
  for (double t = begin; t < reports.back().at; t += 0.001) {
    time.time = t;
    while (next < reports.size() && reports[next].at <= t) {
      time.time = reports[next].at;
      clock.OnBuffer(reports[next].start, kBuffer);
      ++next;
    }
    time.time = t;
    const double p = clock.framePosition();
    if (last >= 0) {
      EXPECT_GE(p, last) << "stepped back at " << t;
      // Within ±5 % of the sample rate: no jumps on buffer boundaries.
      EXPECT_LE(p - last, 0.001 * kRate * 1.05 + 1e-6) << "jumped at " << t;
    }
    last = p;
    if (t - begin >= settle) worst = std::max(worst, std::fabs(p - ideal(t)) / kRate);
  }
  return worst;
}

double Ideal(double t) { return t * kRate; }

TEST(AudioDeviceClockTest, RunsSmoothlyThroughJitteredAndBunchedReports) {
  const double period = static_cast<double>(kBuffer) / kRate;
  struct Case {
    const char* name;
    double jitter;   // each report late by up to this (s)
    int bunch;       // buffers taken together
    double maxError; // seconds from the ideal line once settled
  };
  const Case cases[] = {
      {"on time", 0.0, 1, 0.0002},
      {"late by up to 3 ms", 0.003, 1, 0.003},
      {"two buffers at once", 0.0, 2, period + 0.001},
      {"four at once, late by up to 2 ms", 0.002, 4, 3 * period + 0.003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> late(0, c.jitter);
    std::vector<Report> reports;
    double lateness = 0;
    for (int k = 0; k < 400; ++k) {
      // Bunched buffers are all taken when the first of them is due.
      if (k % c.bunch == 0) lateness = late(rng);
      reports.push_back({(k - k % c.bunch) * period + lateness, static_cast<std::int64_t>(k) * kBuffer});
    }
    EXPECT_LE(Drive(reports, 2.0, Ideal), c.maxError);
  }
}

TEST(AudioDeviceClockTest, StallAndRestartResynchronisesForwardWithoutGoingBack) {
  const double period = static_cast<double>(kBuffer) / kRate;
  std::vector<Report> reports;
  for (int k = 0; k < 100; ++k) reports.push_back({k * period, static_cast<std::int64_t>(k) * kBuffer});
  // The device stops taking buffers for half a second, then carries on from where the sound
  // server's clock now is (frames skipped).
  const double resume = 100 * period + 0.5;
  for (int k = 0; k < 100; ++k) {
    reports.push_back({resume + k * period, static_cast<std::int64_t>(resume * kRate) + k * kBuffer});
  }
  engine::ManualClock time;
  engine::AudioDeviceClock clock(time, kRate);
  double last = 0;
  for (const Report& r : reports) {
    time.time = r.at;
    clock.OnBuffer(r.start, kBuffer);
    const double p = clock.framePosition();
    EXPECT_GE(p, last);
    last = p;
  }
  // Held at the frames handed over during the stall, then at the new line at once.
  EXPECT_NEAR(clock.framePosition() / kRate, reports.back().at, 0.002);
}

TEST(AudioDeviceClockTest, NeverAheadOfTheFramesHandedOverNorBehindAnEarlierRead) {
  engine::ManualClock time;
  engine::AudioDeviceClock clock(time, kRate);
  EXPECT_EQ(clock.framePosition(), 0.0);  // nothing reported yet
  time.time = 5;
  clock.OnBuffer(44100, kBuffer);
  EXPECT_DOUBLE_EQ(clock.framePosition(), 44100);
  time.time = 4.99;  // a reader whose time stamp predates the report
  EXPECT_DOUBLE_EQ(clock.framePosition(), 44100);
  time.time = 5 + 512.0 / kRate;
  EXPECT_NEAR(clock.framePosition(), 44100 + 512, 1e-6);
  time.time = 6;  // no further report: held at the end of the last buffer
  EXPECT_DOUBLE_EQ(clock.framePosition(), 44100 + kBuffer);
  clock.OnBuffer(44100 + kBuffer - 200, kBuffer);  // a report behind what was read
  EXPECT_GE(clock.framePosition(), 44100 + kBuffer);
}

TEST(AudioDeviceClockTest, ReadsRacingTheDeviceThreadsReportsStayMonotonicAndWithinWhatWasHandedOver) {
  engine::SteadyClock steady;
  engine::AudioDeviceClock clock(steady, kRate);
  std::atomic<std::int64_t> handedOver{0};
  std::atomic<bool> stop{false};
  std::thread device([&] {
    // Buffers reported as fast as the thread runs, with a stall and a step back now and then.
    for (std::int64_t start = 0; !stop.load(std::memory_order_relaxed); start += kBuffer) {
      const std::int64_t reported = start % 50000 == 0 && start > 0 ? start - 3 * kBuffer : start;
      handedOver.store(std::max(handedOver.load(), reported + kBuffer), std::memory_order_release);
      clock.OnBuffer(reported, kBuffer);
    }
  });
  double last = 0;
  int backwards = 0, ahead = 0;
  for (int i = 0; i < 200000; ++i) {
    const double p = clock.framePosition();
    backwards += p < last;
    ahead += p > static_cast<double>(handedOver.load(std::memory_order_acquire));
    last = p;
  }
  stop = true;
  device.join();
  EXPECT_EQ(backwards, 0);
  EXPECT_EQ(ahead, 0);
}

}  // namespace
}  // namespace kelvora
