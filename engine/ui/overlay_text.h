// SPDX-License-Identifier: MIT
// OverlayText: strings drawn straight into an overlay painter with the
// interface's fonts, for layers that are not canvases (ad cards, debug views).
// Each distinct string and size is rasterised once and reused while drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "engine/core/math.h"
#include "engine/core/runtime.h"
#include "engine/render/painter.h"
#include "engine/render/texture.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"

namespace engine {

struct OverlayTextStyle {
  float pixelSize = 28;  // the em size, screen pixels
  FontStyle fontStyle = FontStyle::Normal;
  TextAnchor alignment = TextAnchor::MiddleCenter;
  Color color = Color::white();
  // A text wider than its rectangle is drawn smaller until it fits.
  bool shrinkToFit = true;
};

class OverlayText final : public RuntimeService {
 public:
  // Strings kept rasterised at once; the least recently drawn goes first.
  static constexpr std::size_t kMaxCached = 64;

  static OverlayText& Get();

  // Draws `text` ('\n' breaks lines, no wrapping) aligned inside `rect`.
  // Draws nothing when no font can be opened or there is no renderer.
  void Draw(Painter& painter, const std::string& text, const Rect& rect, const OverlayTextStyle& style = {});
  // Width and height in pixels that Draw would cover at this size (no shrinking).
  Vector2 Measure(const std::string& text, float pixelSize, FontStyle fontStyle = FontStyle::Normal);

  std::size_t cachedCount() const { return cache_.size(); }
  // How many times a string was rasterised.
  std::uint64_t rasterizations() const { return rasterizations_; }

  void OnShutdown() override;

 private:
  using Key = std::tuple<std::string, int, int, int>;  // text, pixel size, style, alignment column
  struct Entry {
    Texture texture;
    std::uint64_t lastUse = 0;
  };
  const Entry* Find(const Key& key);
  void Evict();

  std::map<Key, Entry> cache_;
  std::uint64_t clock_ = 0;
  std::uint64_t rasterizations_ = 0;
};

}  // namespace engine
