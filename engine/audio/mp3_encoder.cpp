// SPDX-License-Identifier: MIT
#include "engine/audio/mp3_encoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <memory>

namespace engine {

Result<std::vector<std::uint8_t>> EncodeMp3(std::span<const float> samples, int channels, int frequency,
                                            Mp3EncodeOptions options) {
  if (channels < 1 || channels > 2) return Fail("MP3 holds 1 or 2 channels");
  if (samples.empty() || samples.size() % static_cast<std::size_t>(channels) != 0) {
    return Fail("whole frames of samples are needed");
  }
  std::unique_ptr<lame_global_flags, decltype(&lame_close)> gf(lame_init(), &lame_close);
  if (!gf) return Fail("cannot start the MP3 encoder");
  lame_set_num_channels(gf.get(), channels);
  lame_set_in_samplerate(gf.get(), frequency);
  lame_set_out_samplerate(gf.get(), frequency);
  lame_set_mode(gf.get(), channels == 1 ? MONO : JOINT_STEREO);
  lame_set_brate(gf.get(), options.bitrateKbps);
  lame_set_quality(gf.get(), std::clamp(options.quality, 0, 9));
  lame_set_bWriteVbrTag(gf.get(), 1);
  if (lame_init_params(gf.get()) < 0) return Fail("the MP3 encoder refused the format");

  std::vector<std::uint8_t> out;
  const std::size_t frames = samples.size() / channels;
  constexpr std::size_t kBlock = 8192;
  std::vector<float> left(kBlock), right(kBlock);
  std::vector<unsigned char> buffer(kBlock * 5 / 4 + 7200);
  for (std::size_t at = 0; at < frames; at += kBlock) {
    const std::size_t n = std::min(kBlock, frames - at);
    for (std::size_t i = 0; i < n; ++i) {
      left[i] = samples[(at + i) * channels];
      right[i] = channels == 2 ? samples[(at + i) * channels + 1] : left[i];
    }
    const int bytes = lame_encode_buffer_ieee_float(gf.get(), left.data(), right.data(), static_cast<int>(n),
                                                    buffer.data(), static_cast<int>(buffer.size()));
    if (bytes < 0) return Fail("the MP3 encoder failed");
    out.insert(out.end(), buffer.begin(), buffer.begin() + bytes);
  }
  const int tail = lame_encode_flush(gf.get(), buffer.data(), static_cast<int>(buffer.size()));
  if (tail < 0) return Fail("the MP3 encoder failed");
  out.insert(out.end(), buffer.begin(), buffer.begin() + tail);
  // The first frame was a placeholder for the tag, which is only known now.
  std::vector<unsigned char> tag(8192);
  const std::size_t tagBytes = lame_get_lametag_frame(gf.get(), tag.data(), tag.size());
  if (tagBytes > 0 && tagBytes <= out.size()) std::copy_n(tag.begin(), tagBytes, out.begin());
  return out;
}

}  // namespace engine
