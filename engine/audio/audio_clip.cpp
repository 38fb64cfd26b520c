// SPDX-License-Identifier: MIT
#include "engine/audio/audio_clip.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/audio/detail/clip_data.h"
#include "engine/core/file_util.h"
#include "engine/core/text.h"

namespace engine {
namespace {

// Song files are a few MB; anything far beyond is not audio we should hold.
constexpr std::uint64_t kMaxAudioFileBytes = 128ull << 20;

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool LooksLikeWav(const std::vector<std::uint8_t>& b) {
  return b.size() >= 12 && std::equal(b.begin(), b.begin() + 4, "RIFF") && std::equal(b.begin() + 8, b.begin() + 12, "WAVE");
}

Result<std::shared_ptr<const detail::ClipData>> Decode(const std::string& kindHint, std::vector<std::uint8_t> bytes) {
  const std::string hint = text::ToLower(kindHint);
  if (EndsWith(hint, ".wav") || (!EndsWith(hint, ".mp3") && LooksLikeWav(bytes))) return detail::DecodeWav(bytes);
  return detail::DecodeMp3(std::move(bytes));
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

Result<std::shared_ptr<const detail::ClipData>> ReadAndDecode(const std::string& path) {
  auto bytes = ReadFile(path, kMaxAudioFileBytes);
  if (!bytes) return Fail("cannot read " + path);
  return Decode(path, std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
}

}  // namespace

AudioClip::AudioClip(std::string name, std::shared_ptr<const detail::ClipData> data, std::string sourcePath)
    : name_(std::move(name)),
      sourcePath_(std::move(sourcePath)),
      samples_(data->frames()),
      channels_(data->channels()),
      frequency_(data->frequency()),
      data_(std::move(data)) {}

AudioClip::~AudioClip() = default;

Result<std::shared_ptr<AudioClip>> AudioClip::Create(std::string name, std::span<const float> samples, int channels,
                                                     int frequency) {
  if (channels < 1 || channels > detail::kMaxClipChannels) return Fail("a clip has 1 to 8 channels");
  if (frequency < detail::kMinClipFrequency || frequency > detail::kMaxClipFrequency) {
    return Fail("a clip's frequency is between 1000 and 384000 Hz");
  }
  if (samples.empty() || samples.size() % static_cast<std::size_t>(channels) != 0) {
    return Fail("a clip needs whole frames of samples");
  }
  std::vector<float> copy(samples.begin(), samples.end());
  for (float& v : copy) v = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
  auto data = std::make_shared<detail::PcmClipData<float>>(std::move(copy), channels, frequency);
  return std::make_shared<AudioClip>(std::move(name), std::move(data), std::string());
}

Result<std::shared_ptr<AudioClip>> AudioClip::FromFileBytes(std::string name, std::string kindHint,
                                                            std::vector<std::uint8_t> bytes) {
  auto data = Decode(kindHint, std::move(bytes));
  if (!data) return data.error();
  return std::make_shared<AudioClip>(std::move(name), std::move(*data), std::string());
}

Result<std::shared_ptr<AudioClip>> AudioClip::LoadFile(const std::string& path) {
  auto data = ReadAndDecode(path);
  if (!data) return data.error();
  return std::make_shared<AudioClip>(BaseName(path), std::move(*data), path);
}

AudioDataLoadState AudioClip::loadState() const {
  std::lock_guard lock(mutex_);
  return data_ ? AudioDataLoadState::Loaded : AudioDataLoadState::Unloaded;
}

void AudioClip::UnloadAudioData() {
  std::shared_ptr<const detail::ClipData> dropped;
  std::lock_guard lock(mutex_);
  dropped = std::move(data_);  // freed here, or by the last voice still reading it
}

bool AudioClip::LoadAudioData() {
  {
    std::lock_guard lock(mutex_);
    if (data_) return true;
  }
  if (sourcePath_.empty()) return false;
  auto read = ReadAndDecode(sourcePath_);
  if (!read) return false;
  std::shared_ptr<const detail::ClipData> data = std::move(*read);
  // A file replaced by a different one must not change a clip's length.
  if (data->frames() != samples_ || data->channels() != channels_ || data->frequency() != frequency_) return false;
  std::lock_guard lock(mutex_);
  data_ = std::move(data);
  return true;
}

bool AudioClip::GetData(std::span<float> out, std::int64_t offsetFrames) const {
  auto d = data();
  if (!d) return false;
  d->OpenReader()->Read(offsetFrames, out);
  return true;
}

std::size_t AudioClip::memoryBytes() const {
  auto d = data();
  return d ? d->memoryBytes() : 0;
}

std::shared_ptr<const detail::ClipData> AudioClip::data() const {
  std::lock_guard lock(mutex_);
  return data_;
}

}  // namespace engine
