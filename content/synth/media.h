// SPDX-License-Identifier: MIT
// Encoders for the generated files: MP3 (libmp3lame), 16-bit WAV and RGBA PNG (zlib).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvora::content {

struct Mp3Settings {
  int kbps = 128;
  int quality = 7;  // LAME's 0 (best, slow) .. 9 (fast)
};

// Stereo float PCM (-1..1) to an MP3 whose first frame carries the encoder delay and padding,
// so gapless decoders give back samples aligned with the input. Null with `error` on failure.
std::optional<std::string> EncodeMp3(const std::vector<float>& left, const std::vector<float>& right,
                                     int sampleRate, const Mp3Settings& settings, std::string* error);

// Mono float PCM to a 16-bit PCM WAV file image.
std::string EncodeWav(const std::vector<float>& mono, int sampleRate);

// 8-bit RGBA pixels, row by row, to a PNG file image.
std::string EncodePng(const std::vector<std::uint8_t>& rgba, int width, int height);

// A round, disc-like singer picture, different for every name.
std::vector<std::uint8_t> RenderAvatar(const std::string& name, int size);

}  // namespace kelvora::content
