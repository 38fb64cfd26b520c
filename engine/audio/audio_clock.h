// SPDX-License-Identifier: MIT
// Small clocks for audio timing: a time source interface, a manual one for
// tests, a steady one for real time, and the device clock that turns the
// sound card's buffer reports into a smooth, precise sample position.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/audio/detail/published_value.h"

namespace engine {

// Seconds on some steady time line.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double currentTime() const = 0;
};

// Moves only when told to; tests set it by hand.
class ManualClock final : public Clock {
 public:
  double time = 0;
  double currentTime() const override { return time; }
};

// The machine's monotonic clock.
class SteadyClock final : public Clock {
 public:
  double currentTime() const override;
};

// The device's position in output frames, as the game reads it: a smooth, monotonic line
// through the device's buffer reports. The device reports each buffer it takes (the frame it
// starts at, its length); the reports come when the device's thread is scheduled, so their
// times jitter and bunch (several buffers at once) by milliseconds. Between reports the
// position runs at the sample rate, its speed trimmed within ±5 % so that it closes on the
// reports over about kHorizon seconds instead of stepping; it never runs past the frames
// handed over, and never backwards. A report further off than kResync seconds (a stall, a
// device that stopped and started again) moves the line there at once — forwards; a line ahead
// of the reports waits for them. Thread-safe: the device reports from its own thread, the game
// reads on the main thread, and a read takes no lock, so it never waits for the device.
class AudioDeviceClock {
 public:
  static constexpr double kHorizon = 0.25;
  static constexpr double kResync = 0.1;

  AudioDeviceClock(const Clock& source, int sampleRate);

  void OnBuffer(std::int64_t startFrame, int frames);
  // Frames (fractional) at the source's current time.
  double framePosition() const;
  int sampleRate() const { return sampleRate_; }

 private:
  // `frame` at `time`, advancing `speed` frames per second, never past `handedOver` (the frames
  // the device has taken so far).
  struct Line {
    double time = 0;
    double frame = 0;
    double speed = 0;
    std::int64_t handedOver = 0;
    bool reported = false;
  };
  static double At(const Line& line, double now);
  // Readers move `lastRead_` forward only.
  void NoteRead(double frame) const;

  const Clock& source_;
  const int sampleRate_;
  Line line_;  // the reporting thread's own
  detail::PublishedValue<Line> published_;
  mutable std::atomic<double> lastRead_{0};
};

}  // namespace engine
