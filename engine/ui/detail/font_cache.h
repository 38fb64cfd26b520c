// SPDX-License-Identifier: MIT
// The fonts behind Text: SDL2_ttf faces opened once per style and pixel size
// from the font file read once into memory, text measurement, and rendering
// lines of text into a white RGBA image whose alpha is the glyph coverage.
// Only engine/ui .cpp files include this.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/render/image.h"
#include "engine/ui/ui_system.h"

typedef struct _TTF_Font TTF_Font;

namespace engine::detail {

class FontCache {
 public:
  explicit FontCache(const UiSystem& ui) : ui_(ui) {}
  ~FontCache();
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;

  // False when no font file could be opened (labels then draw nothing).
  bool Available(FontStyle style, int px);
  // Advance width of a run in pixels.
  int Measure(FontStyle style, int px, std::string_view text);
  // Distance between baselines, pixels.
  int LineSkip(FontStyle style, int px);
  // Lines aligned 0 left, 1 centre, 2 right inside the widest line, one line
  // every `lineStep` pixels. Null when nothing can be drawn.
  std::optional<Image> Render(FontStyle style, int px, const std::vector<std::string>& lines, int align,
                              int lineStep);

 private:
  TTF_Font* Get(FontStyle style, int px);
  // The whole font file of a style, read once per path; null when unreadable.
  std::shared_ptr<const std::string> FileBytes(FontStyle style, std::string* path);
  struct Face {
    TTF_Font* font = nullptr;
    std::shared_ptr<const std::string> bytes;  // the face reads glyphs from here
  };
  const UiSystem& ui_;
  bool ttfReady_ = false;
  bool ttfFailed_ = false;
  std::map<std::string, std::shared_ptr<const std::string>> files_;  // by path
  std::map<std::pair<int, int>, Face> fonts_;
  std::map<int, bool> missing_;  // styles whose file failed to open
};

}  // namespace engine::detail
