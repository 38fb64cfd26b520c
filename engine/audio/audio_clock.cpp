// SPDX-License-Identifier: MIT
#include "engine/audio/audio_clock.h"

#include <algorithm>
#include <chrono>

namespace engine {

double SteadyClock::currentTime() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

AudioDeviceClock::AudioDeviceClock(const Clock& source, int sampleRate)
    : source_(source), sampleRate_(sampleRate), speed_(sampleRate) {}

double AudioDeviceClock::LineAt(double now) const {
  // A reader whose time predates the anchor reads the anchor, never behind it.
  const double p = anchorFrame_ + std::max(0.0, now - anchorTime_) * speed_;
  return std::min(p, static_cast<double>(handedOver_));
}

void AudioDeviceClock::OnBuffer(std::int64_t startFrame, int frames) {
  std::lock_guard lock(mutex_);
  // Reports taken in order, whatever a time source's resolution says.
  const double now = reported_ ? std::max(source_.currentTime(), anchorTime_) : source_.currentTime();
  // Where the reader has been shown the line to be, held at the old end if it got there.
  const double here = std::max(LineAt(now), lastRead_);
  handedOver_ = std::max(handedOver_, startFrame + std::max(0, frames));
  const double target = static_cast<double>(startFrame);
  if (!reported_) {
    reported_ = true;
    anchorTime_ = now;
    anchorFrame_ = std::max(target, lastRead_);
    speed_ = sampleRate_;
    return;
  }
  const double error = target - here;
  anchorTime_ = now;
  if (error > kResync * sampleRate_) {
    anchorFrame_ = target;
    speed_ = sampleRate_;
    return;
  }
  anchorFrame_ = here;
  if (error < -kResync * sampleRate_) {
    speed_ = 0;  // far ahead of the device: wait for it
    return;
  }
  speed_ = sampleRate_ * std::clamp(1.0 + error / (kHorizon * sampleRate_), 0.95, 1.05);
}

double AudioDeviceClock::framePosition() const {
  const double now = source_.currentTime();
  std::lock_guard lock(mutex_);
  if (!reported_) return lastRead_;
  lastRead_ = std::max(lastRead_, LineAt(now));
  return lastRead_;
}

}  // namespace engine
