// SPDX-License-Identifier: MIT
// Output devices the mixer plays into: the SDL sound device (the mixer sums on
// SDL's audio thread what its decoder thread decoded ahead) and the null device
// (the mixer decodes and sums at the start of each frame, for exactly the
// frame's time).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/audio/detail/mixer.h"
#include "engine/core/result.h"

namespace engine::detail {

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual bool isNull() const = 0;
  // Frames played so far (fractional), as precisely as the device knows.
  virtual double framePosition() const = 0;
  // Seconds from the clock's position reaching a frame to that frame reaching the listener
  // (the sound server's sink); none when the device knows none (the null device).
  virtual std::optional<double> outputDelay() const { return std::nullopt; }
  // Main thread, at the start of each frame, with the runtime's unscaled time.
  virtual void OnFrame(double /*unscaledTime*/) {}
};

// Mixes, at each frame, the frames of the virtual time passed since it opened.
std::unique_ptr<AudioDevice> CreateNullAudioDevice(Mixer& mixer, double startTime);
// Fails when there is no usable sound device.
Result<std::unique_ptr<AudioDevice>> OpenSdlAudioDevice(Mixer& mixer, int bufferFrames);

}  // namespace engine::detail
