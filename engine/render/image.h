// SPDX-License-Identifier: MIT
// RGBA images in memory: loading PNG/JPEG files, encoding and writing PNGs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/result.h"

namespace engine {

// 8-bit RGBA, rows top to bottom, no padding: pixels.size() == width * height * 4.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  // Colour at (x, y) counted from the top-left corner; clear when outside.
  Color GetPixel(int x, int y) const;
};

// Largest accepted side of an image or texture, in pixels.
inline constexpr int kMaxImageSide = 16384;

// Decodes a PNG or JPEG file. Fails when the file is missing, not an image, or larger than
// kMaxImageSide on a side.
Result<Image> LoadImageFile(const std::string& path);

// PNG bytes of `image`; fails when the image is malformed.
Result<std::string> EncodePng(const Image& image);

// Encodes and replaces `path` atomically.
Status SavePng(const Image& image, const std::string& path);

}  // namespace engine
