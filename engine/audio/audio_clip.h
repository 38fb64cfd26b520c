// SPDX-License-Identifier: MIT
// AudioClip: a piece of audio (samples, channels, frequency, length) shared by
// the sources that play it. Releasing its audio data keeps the clip and its
// length; a released clip plays as silence.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/result.h"

namespace engine {

namespace detail {
class ClipData;
}

enum class AudioDataLoadState { Unloaded, Loaded };

class AudioClip {
 public:
  // A clip of interleaved float samples in [-1, 1] (frames × channels values). Fails when the
  // shape is unusable (no samples, channels outside 1..8, a frequency outside 1 kHz..384 kHz, a
  // partial last frame).
  static Result<std::shared_ptr<AudioClip>> Create(std::string name, std::span<const float> samples, int channels,
                                                   int frequency);
  // Decodes a whole MP3 or WAV file held in memory; `kindHint` is a file name
  // or extension (".mp3", ".wav"); without a known one the bytes decide.
  static Result<std::shared_ptr<AudioClip>> FromFileBytes(std::string name, std::string kindHint,
                                                          std::vector<std::uint8_t> bytes);
  // Reads and decodes a file at once (short effects, built-in resources).
  static Result<std::shared_ptr<AudioClip>> LoadFile(const std::string& path);

  const std::string& name() const { return name_; }
  // Seconds.
  double length() const { return static_cast<double>(samples_) / frequency_; }
  // Frames (samples per channel).
  std::int64_t samples() const { return samples_; }
  int channels() const { return channels_; }
  int frequency() const { return frequency_; }
  AudioDataLoadState loadState() const;

  // Drops the samples; the clip keeps its name, shape and length.
  void UnloadAudioData();
  // Reads the data again from the file the clip came from. False for clips
  // made in memory once released, and when the file can no longer be read.
  bool LoadAudioData();

  // Copies interleaved samples from frame `offsetFrames` on into `out`
  // (frames past the end read as 0). False when the data is released.
  bool GetData(std::span<float> out, std::int64_t offsetFrames) const;
  // Bytes this clip keeps in memory for its audio.
  std::size_t memoryBytes() const;

  // --- used by the mixer ---
  std::shared_ptr<const detail::ClipData> data() const;

  AudioClip(std::string name, std::shared_ptr<const detail::ClipData> data, std::string sourcePath);
  ~AudioClip();

 private:
  std::string name_;
  std::string sourcePath_;
  std::int64_t samples_;
  int channels_;
  int frequency_;
  mutable std::mutex mutex_;
  std::shared_ptr<const detail::ClipData> data_;
};

}  // namespace engine
