// SPDX-License-Identifier: MIT
// BeatDetector: a component that listens to the mixer's output (the analysis tap of the audio
// system) and raises a beat notification and a spectrum notification on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "engine/analysis/beat_tracker.h"
#include "engine/core/component.h"

namespace engine {

class BeatDetector final : public Component {
 public:
  using BeatHandler = std::function<void()>;
  using SpectrumHandler = std::function<void(std::span<const float>)>;

  // Handlers are called in the order added; the ids remove them.
  int AddBeatHandler(BeatHandler handler);
  int AddSpectrumHandler(SpectrumHandler handler);
  void RemoveHandler(int id);

  // Forgets what was heard and listens from the current end of the mix on: call it in the frame
  // a song starts, and beat times count from that song's first sample.
  void Restart();

  // Beats raised since the last Restart, seconds from it, in order.
  const std::vector<double>& beatTimes() const { return beats_; }
  // The newest spectrum (BeatTracker::kSpectrumBands values); empty before the first.
  std::span<const float> spectrum() const;
  double tempo() const;

  void Awake() override;
  void Update() override;

 private:
  void Listen();

  std::optional<BeatTracker> tracker_;
  std::int64_t cursor_ = -1;  // device frame up to which the mix was analysed; -1 = not yet
  std::vector<float> buffer_;
  std::vector<double> beats_;
  std::map<int, BeatHandler> beatHandlers_;
  std::map<int, SpectrumHandler> spectrumHandlers_;
  int nextId_ = 1;
};

}  // namespace engine
