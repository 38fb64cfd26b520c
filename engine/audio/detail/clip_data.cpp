// SPDX-License-Identifier: MIT
// Readers of clips kept whole in memory, and of released (silent) clips.
#include "engine/audio/detail/clip_data.h"

#include <algorithm>

namespace engine::detail {
namespace {

template <class T>
float ToFloat(T v) {
  if constexpr (std::is_same_v<T, float>) {
    return v;
  } else {
    return static_cast<float>(v) * (1.0f / 32768.0f);
  }
}

template <class T>
class PcmReader final : public ClipReader {
 public:
  explicit PcmReader(std::shared_ptr<const PcmClipData<T>> data) : data_(std::move(data)) {}
  std::int64_t Read(std::int64_t frame, std::span<float> out) override {
    const int ch = data_->channels();
    const std::int64_t want = static_cast<std::int64_t>(out.size()) / ch;
    const std::int64_t total = data_->frames();
    std::int64_t got = 0;
    if (frame >= 0 && frame < total) got = std::min(want, total - frame);
    const T* src = data_->samples().data() + frame * ch;
    for (std::int64_t i = 0; i < got * ch; ++i) out[i] = ToFloat(src[i]);
    std::fill(out.begin() + got * ch, out.end(), 0.0f);
    return got;
  }

 private:
  std::shared_ptr<const PcmClipData<T>> data_;
};

class SilentReader final : public ClipReader {
 public:
  std::int64_t Read(std::int64_t, std::span<float> out) override {
    std::fill(out.begin(), out.end(), 0.0f);
    return 0;
  }
};

}  // namespace

template <class T>
std::unique_ptr<ClipReader> PcmClipData<T>::OpenReader() const {
  return std::make_unique<PcmReader<T>>(this->shared_from_this());
}

template class PcmClipData<float>;
template class PcmClipData<std::int16_t>;

std::unique_ptr<ClipReader> SilentClipData::OpenReader() const { return std::make_unique<SilentReader>(); }

}  // namespace engine::detail
