// SPDX-License-Identifier: MIT
// RGBA images in memory: loading PNG/JPEG files, encoding and writing PNGs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"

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

// Decodes a PNG or JPEG file. Null with `error` set when the file is missing,
// not an image, or larger than kMaxImageSide on a side.
std::optional<Image> LoadImageFile(const std::string& path, std::string* error = nullptr);

// PNG bytes of `image`; null with `error` set when the image is malformed.
std::optional<std::string> EncodePng(const Image& image, std::string* error = nullptr);

// Encodes and replaces `path` atomically. False with `error` set on failure.
bool SavePng(const Image& image, const std::string& path, std::string* error = nullptr);

}  // namespace engine
