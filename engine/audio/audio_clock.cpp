// SPDX-License-Identifier: MIT
#include "engine/audio/audio_clock.h"

#include <algorithm>
#include <chrono>

namespace engine {

double SteadyClock::currentTime() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

AudioDeviceClock::AudioDeviceClock(const Clock& source, int sampleRate) : source_(source), sampleRate_(sampleRate) {}

void AudioDeviceClock::OnBuffer(std::int64_t startFrame, int frames) {
  const double now = source_.currentTime();
  std::lock_guard lock(mutex_);
  bufferStart_ = startFrame;
  bufferFrames_ = std::max(0, frames);
  bufferTakenAt_ = now;
  reported_ = true;
}

double AudioDeviceClock::framePosition() const {
  const double now = source_.currentTime();
  std::lock_guard lock(mutex_);
  if (!reported_) return lastRead_;
  const double elapsed = std::clamp((now - bufferTakenAt_) * sampleRate_, 0.0, static_cast<double>(bufferFrames_));
  // A late report (the device took its next buffer a little after the last
  // one ran out) must not make the position jump back.
  lastRead_ = std::max(lastRead_, static_cast<double>(bufferStart_) + elapsed);
  return lastRead_;
}

}  // namespace engine
