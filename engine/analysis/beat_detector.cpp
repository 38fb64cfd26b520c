// SPDX-License-Identifier: MIT
// BeatDetector: reads the frames the mixer produced since the last frame and feeds the tracker.
#include "engine/analysis/beat_detector.h"

#include <algorithm>

#include "engine/audio/audio_system.h"
#include "engine/core/debug.h"

namespace engine {

int BeatDetector::AddBeatHandler(BeatHandler handler) {
  const int id = nextId_++;
  beatHandlers_.emplace(id, std::move(handler));
  return id;
}

int BeatDetector::AddSpectrumHandler(SpectrumHandler handler) {
  const int id = nextId_++;
  spectrumHandlers_.emplace(id, std::move(handler));
  return id;
}

void BeatDetector::RemoveHandler(int id) {
  beatHandlers_.erase(id);
  spectrumHandlers_.erase(id);
}

std::span<const float> BeatDetector::spectrum() const {
  if (!tracker_ || tracker_->framesAnalysed() == 0) return {};
  return tracker_->spectrum();
}

double BeatDetector::tempo() const { return tracker_ ? tracker_->tempo() : 0; }

void BeatDetector::Awake() { Restart(); }

void BeatDetector::Restart() {
  AudioSystem* audio = AudioSystem::Current();
  const int rate = audio ? audio->outputSampleRate() : 44100;
  tracker_.emplace(BeatTrackerOptions{.sampleRate = rate});
  beats_.clear();
  cursor_ = -1;
  if (audio) {
    float probe = 0;
    cursor_ = audio->GetOutputData(std::span<float>(&probe, 1), -1);
  }
}

void BeatDetector::Update() { Listen(); }

void BeatDetector::Listen() {
  AudioSystem* audio = AudioSystem::Current();
  if (!audio || !tracker_) return;
  const int capacity = audio->outputDataCapacity();
  if (buffer_.size() != static_cast<std::size_t>(capacity)) buffer_.assign(capacity, 0.0f);
  // The whole tap, then the part after the cursor: the device thread may have moved on between
  // a size query and the copy, and the copy's own end is the truth.
  const std::int64_t end = audio->GetOutputData(buffer_, -1);
  if (cursor_ < 0) cursor_ = end;
  std::int64_t fresh = end - cursor_;
  if (fresh <= 0) return;
  if (fresh > capacity) {
    // Frames older than the tap were lost (a very long frame); listen on from what is kept.
    Debug::LogWarning("BeatDetector :: skipped " + std::to_string(fresh - capacity) + " frames of audio");
    fresh = capacity;
  }
  cursor_ = end;
  const std::int64_t framesBefore = tracker_->framesAnalysed();
  std::vector<double> raised;
  tracker_->Process(std::span<const float>(buffer_.data() + (capacity - fresh), static_cast<std::size_t>(fresh)),
                    [&](double t) { raised.push_back(t); });
  const bool newSpectrum = tracker_->framesAnalysed() != framesBefore;
  for (double t : raised) {
    beats_.push_back(t);
    // A copy: a handler may remove handlers.
    const auto handlers = beatHandlers_;
    for (const auto& [id, h] : handlers)
      if (h) h();
  }
  if (newSpectrum) {
    const auto handlers = spectrumHandlers_;
    const std::span<const float> s = tracker_->spectrum();
    for (const auto& [id, h] : handlers)
      if (h) h(s);
  }
}

}  // namespace engine
