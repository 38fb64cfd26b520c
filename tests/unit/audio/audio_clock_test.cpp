// SPDX-License-Identifier: MIT
// The device clock on a manual time source: interpolation between buffer
// reports, the hold at a buffer's end, and no steps back on late reports.
#include <gtest/gtest.h>

#include "engine/audio/audio_clock.h"

namespace kelvora {
namespace {

TEST(AudioDeviceClockTest, FollowsBufferReportsAndInterpolatesBetweenThem) {
  engine::ManualClock time;
  engine::AudioDeviceClock clock(time, 1000);  // 1 frame per ms keeps the table readable
  EXPECT_EQ(clock.framePosition(), 0.0);       // nothing reported yet

  struct Step {
    double at;               // seconds on the manual clock
    bool report;             // a buffer is taken at `at`
    std::int64_t start;      // ... starting at this device frame
    int frames;              // ... of this length
    double expected;         // the position read at `at`
  };
  const Step steps[] = {
      {10.000, true, 0, 100, 0},       // first buffer taken
      {10.025, false, 0, 0, 25},       // a quarter through it
      {10.099, false, 0, 0, 99},
      {10.150, false, 0, 0, 100},      // late callback: held at the buffer's end
      {10.160, true, 100, 100, 100},   // the next buffer starts where the last ended
      {10.210, false, 0, 0, 150},
      {10.300, true, 200, 100, 200},   // on time
      {10.3005, false, 0, 0, 200.5},   // sub-frame precision
      {10.390, true, 300, 100, 300},   // early report jumps forward to its start
      {10.395, false, 0, 0, 305},
      {10.400, true, 290, 100, 305},   // a report behind what was read never goes back
      {10.401, false, 0, 0, 305},
      {10.420, false, 0, 0, 310},
  };
  for (const Step& s : steps) {
    time.time = s.at;
    if (s.report) clock.OnBuffer(s.start, s.frames);
    SCOPED_TRACE(::testing::Message() << "at " << s.at);
    EXPECT_NEAR(clock.framePosition(), s.expected, 1e-6);
  }
}

TEST(AudioDeviceClockTest, ReadsBeforeTheReportTimeDoNotRunAhead) {
  engine::ManualClock time;
  engine::AudioDeviceClock clock(time, 44100);
  time.time = 5;
  clock.OnBuffer(44100, 1024);
  time.time = 4.99;  // a reader whose time stamp predates the report
  EXPECT_DOUBLE_EQ(clock.framePosition(), 44100);
  time.time = 5 + 512.0 / 44100;
  EXPECT_NEAR(clock.framePosition(), 44100 + 512, 1e-6);
}

}  // namespace
}  // namespace kelvora
