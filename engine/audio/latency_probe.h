// SPDX-License-Identifier: MIT
// End-to-end output delay of the engine's real sound device: clicks at known sample positions
// are played through the mixer and the device, a sink monitor records what reached the sound
// server's sink, and each click's arrival (plus the sink's latency) is compared with the moment
// the engine's clock said it plays. Used by the authoring tool and the benchmarks.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/core/result.h"

namespace engine {

struct LatencyProbeOptions {
  int bufferFrames = 1024;  // the device buffer asked for
  int sampleRate = 44100;
  int clicks = 24;
  double interval = 0.25;   // seconds between clicks
  std::string sink;         // the sink the device plays into; empty: the default sink
};

struct OutputLatency {
  int bufferFrames = 0;     // asked for
  int clicksHeard = 0;
  // Click heard − the engine's clock said it plays, over the clicks heard (ms). Heard: the
  // sink rendered the click (its monitor recorded it) plus the sink's latency just after a
  // render, from the sound server's reports (sinkLatencyMs).
  double meanMs = 0;
  double jitterMs = 0;      // standard deviation
  double minMs = 0;
  double maxMs = 0;
  double sinkLatencyMs = 0;
  // What the engine itself takes as the device's output delay (ms); none when it knows none.
  std::optional<double> estimatedMs;
};

// Takes about (clicks × interval + 4) seconds of real time. Fails when no real sound device
// opens (the null device would measure nothing) or no monitor can be recorded. `progress`
// (optional) hears each click's figure as it is found.
Result<OutputLatency> MeasureOutputLatency(const LatencyProbeOptions& options,
                                           const std::function<void(int click, double ms)>& progress = {});

}  // namespace engine
