// SPDX-License-Identifier: MIT
// Small clocks for audio timing: a time source interface, a manual one for
// tests, a steady one for real time, and the device clock that turns the
// sound card's buffer reports into a smooth, precise sample position.
#pragma once

#include <cstdint>
#include <mutex>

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

// The device's position in output frames. The device reports each buffer it
// takes (the frame it starts at, its length, when it was taken); between
// reports the position runs on with `source` at the sample rate, never past
// the end of the last buffer, and never backwards. Thread-safe: the device
// reports from its own thread, the game reads on the main thread.
class AudioDeviceClock {
 public:
  AudioDeviceClock(const Clock& source, int sampleRate);

  void OnBuffer(std::int64_t startFrame, int frames);
  // Frames (fractional) at the source's current time.
  double framePosition() const;
  int sampleRate() const { return sampleRate_; }

 private:
  const Clock& source_;
  const int sampleRate_;
  mutable std::mutex mutex_;
  std::int64_t bufferStart_ = 0;
  int bufferFrames_ = 0;
  double bufferTakenAt_ = 0;
  bool reported_ = false;
  mutable double lastRead_ = 0;
};

}  // namespace engine
