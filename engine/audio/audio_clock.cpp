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
    : source_(source), sampleRate_(sampleRate) {
  line_.speed = sampleRate;
  published_.Publish(line_);
}

double AudioDeviceClock::At(const Line& line, double now) {
  // A reader whose time predates the anchor reads the anchor, never behind it.
  const double p = line.frame + std::max(0.0, now - line.time) * line.speed;
  return std::min(p, static_cast<double>(line.handedOver));
}

void AudioDeviceClock::NoteRead(double frame) const {
  double seen = lastRead_.load(std::memory_order_relaxed);
  while (frame > seen && !lastRead_.compare_exchange_weak(seen, frame, std::memory_order_relaxed)) {
  }
}

void AudioDeviceClock::OnBuffer(std::int64_t startFrame, int frames) {
  Line& l = line_;
  // Reports taken in order, whatever a time source's resolution says.
  const double now = l.reported ? std::max(source_.currentTime(), l.time) : source_.currentTime();
  const double lastRead = lastRead_.load(std::memory_order_relaxed);
  // Where the reader has been shown the line to be, held at the old end if it got there.
  const double here = std::max(At(l, now), lastRead);
  l.handedOver = std::max(l.handedOver, startFrame + std::max(0, frames));
  const double target = static_cast<double>(startFrame);
  if (!l.reported) {
    l.reported = true;
    l.time = now;
    l.frame = std::max(target, lastRead);
    l.speed = sampleRate_;
  } else {
    const double error = target - here;
    l.time = now;
    if (error > kResync * sampleRate_) {
      l.frame = target;
      l.speed = sampleRate_;
    } else {
      l.frame = here;
      // Far ahead of the device: wait for it; else close on it within ±5 %.
      l.speed = error < -kResync * sampleRate_
                    ? 0.0
                    : sampleRate_ * std::clamp(1.0 + error / (kHorizon * sampleRate_), 0.95, 1.05);
    }
  }
  published_.Publish(l);
}

double AudioDeviceClock::framePosition() const {
  const double now = source_.currentTime();
  const Line line = published_.Read();
  if (!line.reported) return lastRead_.load(std::memory_order_relaxed);
  NoteRead(At(line, now));
  return lastRead_.load(std::memory_order_relaxed);
}

}  // namespace engine
