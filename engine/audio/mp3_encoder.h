// SPDX-License-Identifier: MIT
// MP3 encoding (libmp3lame) of float PCM, with the LAME tag that lets a
// decoder drop the encoder delay and padding: decoding gives back exactly
// the samples given. Used to make the built-in songs and test material.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/result.h"

namespace engine {

struct Mp3EncodeOptions {
  int bitrateKbps = 128;  // constant bit rate
  int quality = 5;        // 0 best … 9 fastest
};

// `samples` interleaved in [-1, 1], 1 or 2 channels. Fails for an unusable shape or an encoder
// failure.
Result<std::vector<std::uint8_t>> EncodeMp3(std::span<const float> samples, int channels, int frequency,
                                            Mp3EncodeOptions options = {});

}  // namespace engine
