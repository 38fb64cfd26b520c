// SPDX-License-Identifier: MIT
// The audio service: owns the output device (the sound card through SDL, or
// the null device on virtual time in headless runs), the mixer every
// AudioSource plays through, the precise audio clock, asynchronous clip loads
// and a tap of the most recent mixed output for analysis.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/core/async_operation.h"
#include "engine/core/runtime.h"

namespace engine {

namespace detail {
class Mixer;
class AudioDevice;
}  // namespace detail

// A clip loading from an address; done on a later frame, or at once when the
// load could not start.
class AudioClipRequest final : public AsyncOperation {
 public:
  const std::string& address() const { return address_; }
  // Empty on success.
  const std::string& error() const { return error_; }
  // The loaded clip once done; null on failure.
  const std::shared_ptr<AudioClip>& clip() const { return clip_; }

 private:
  friend class AudioSystem;
  std::string address_;
  std::string error_;
  std::shared_ptr<AudioClip> clip_;
};

struct AudioOptions {
  // Headless runs use the null device: silent, advanced by each frame's
  // unscaled delta so positions are exact and runs deterministic.
  bool headless = true;
  int sampleRate = 44100;
  int bufferFrames = 1024;  // the device's buffer: a few tens of ms
  int tapFrames = 1 << 16;  // output kept for analysis (about 1.5 s)
};

class AudioSystem final : public RuntimeService {
 public:
  // Outside headless mode, a missing or unusable sound device falls back to
  // the null device with a warning; the game runs on without sound.
  explicit AudioSystem(AudioOptions options = {});
  ~AudioSystem() override;

  // The audio system of the current runtime; null when it has none.
  static AudioSystem* Current();

  bool usingNullDevice() const;
  int outputSampleRate() const { return options_.sampleRate; }
  // Seconds on the device's time line (frames played / sample rate),
  // interpolated between device buffers; AudioSource::SetScheduledEndTime
  // takes times on this line.
  double dspTime() const;
  // The device position in frames (fractional).
  double deviceFramePosition() const;
  // Seconds from dspTime reaching a sample to the listener hearing it, as the device knows
  // it; none on the null device (and on a device that reports nothing).
  std::optional<double> outputDelay() const;

  // Loads "file://…" or "jar:file://…!/assets/…" (MP3 or WAV) on a worker.
  // An address that does not resolve or a missing file fails at once: the
  // request comes back done with its error set.
  std::shared_ptr<AudioClipRequest> LoadClipAsync(std::string_view address);
  // A clip among the built-in resources ("Audio/se_bt" finds
  // content/Audio/se_bt.wav or .mp3), read at once and kept; null when missing.
  std::shared_ptr<AudioClip> LoadResourceClip(const std::string& path);

  // The newest out.size() frames of the mix for one channel (0 left, 1 right,
  // -1 both averaged), oldest first; zeros before the first mixed frame.
  // Returns the device frame just after the last one copied. Covers at most
  // the tap length.
  std::int64_t GetOutputData(std::span<float> out, int channel = -1) const;
  int outputDataCapacity() const { return options_.tapFrames; }

  void OnFrameBegin() override;
  void OnFrameEnd() override;
  void OnShutdown() override;

  // --- used by AudioSource ---
  detail::Mixer& mixer() { return *mixer_; }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  void JoinWorkers(bool all);

  AudioOptions options_;
  std::unique_ptr<detail::Mixer> mixer_;
  std::unique_ptr<detail::AudioDevice> device_;
  std::vector<Worker> workers_;
  std::unordered_map<std::string, std::shared_ptr<AudioClip>> resourceClips_;
};

}  // namespace engine
