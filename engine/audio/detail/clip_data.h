// SPDX-License-Identifier: MIT
// The audio data behind a clip, shared read-only between the main thread and
// the mixer, and per-voice readers that turn it into float frames.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/result.h"

namespace engine::detail {

// Reads interleaved float frames at the clip's own channel count and rate.
// One reader per voice: readers keep decoder state and are not shared.
class ClipReader {
 public:
  virtual ~ClipReader() = default;
  // Fills `out` (frames × channels floats) from `frame` on; frames past the
  // end read as silence. Returns the frames that came from the clip.
  virtual std::int64_t Read(std::int64_t frame, std::span<float> out) = 0;
};

class ClipData {
 public:
  virtual ~ClipData() = default;
  virtual std::int64_t frames() const = 0;
  virtual int channels() const = 0;
  virtual int frequency() const = 0;
  // What this data keeps in memory, for budgets and benchmarks.
  virtual std::size_t memoryBytes() const = 0;
  virtual std::unique_ptr<ClipReader> OpenReader() const = 0;
};

// Decoded samples kept whole: short effects, synthesised clips, WAV files.
// T is float or int16 (int16 halves the memory of files that come as 16 bit).
template <class T>
class PcmClipData final : public ClipData, public std::enable_shared_from_this<PcmClipData<T>> {
 public:
  PcmClipData(std::vector<T> samples, int channels, int frequency)
      : samples_(std::move(samples)), channels_(channels), frequency_(frequency) {}
  std::int64_t frames() const override { return static_cast<std::int64_t>(samples_.size()) / channels_; }
  int channels() const override { return channels_; }
  int frequency() const override { return frequency_; }
  std::size_t memoryBytes() const override { return samples_.size() * sizeof(T); }
  std::unique_ptr<ClipReader> OpenReader() const override;
  const std::vector<T>& samples() const { return samples_; }

 private:
  std::vector<T> samples_;
  int channels_;
  int frequency_;
};

// A clip whose data was released: it keeps its shape and plays as silence,
// so a source holding it still advances through the clip's length.
class SilentClipData final : public ClipData {
 public:
  SilentClipData(std::int64_t frames, int channels, int frequency)
      : frames_(frames), channels_(channels), frequency_(frequency) {}
  std::int64_t frames() const override { return frames_; }
  int channels() const override { return channels_; }
  int frequency() const override { return frequency_; }
  std::size_t memoryBytes() const override { return 0; }
  std::unique_ptr<ClipReader> OpenReader() const override;

 private:
  std::int64_t frames_;
  int channels_;
  int frequency_;
};

// Decoders for whole files in memory. Fail when the bytes are not a readable file of that kind.
Result<std::shared_ptr<const ClipData>> DecodeMp3(std::vector<std::uint8_t> bytes);
Result<std::shared_ptr<const ClipData>> DecodeWav(std::span<const std::uint8_t> bytes);

// Sanity bounds on what a decoder accepts from a file.
inline constexpr int kMaxClipChannels = 8;
inline constexpr int kMinClipFrequency = 1000;
inline constexpr int kMaxClipFrequency = 384000;

}  // namespace engine::detail
