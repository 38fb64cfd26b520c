// SPDX-License-Identifier: MIT
// UiSystem: the interface toolkit's runtime service. Owns the fonts and the
// generated shape textures (antialiased rounded corners, soft shadows), keeps
// the enabled canvases, and counts label rasterisations. Reached through
// UiSystem::Get(), which adds it to the current runtime on first use.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/runtime.h"
#include "engine/render/texture.h"

namespace engine {

class Canvas;

namespace detail {
class FontCache;
}

enum class FontStyle { Normal, Bold };

class UiSystem final : public RuntimeService {
 public:
  UiSystem();
  ~UiSystem() override;

  static UiSystem& Get();
  static UiSystem* Current();

  // The font file of a style: "<content>/Fonts/DejaVuSans[-Bold].ttf" when
  // the content folder has it, else the system's copy; empty when neither exists.
  std::string FontPath(FontStyle style) const;
  detail::FontCache& fonts() { return *fonts_; }

  // White shapes with alpha, tinted when drawn: a rounded square of corner
  // radius `radius` px (size 2 r + 2), and a shadow of a rounded square with
  // `blur` px of falloff (size 2 (r + 2 blur) + 2). Made once per size.
  Texture RoundedMask(int radius);
  Texture ShadowMask(int radius, int blur);
  // The rim of the rounded square, `width` px wide inside its edge (size 2 r + 2).
  Texture RingMask(int radius, int width);

  // Enabled canvases, lowest sorting order first.
  const std::vector<Canvas*>& canvases() const { return canvases_; }
  void AddCanvas(Canvas* canvas);
  void RemoveCanvas(Canvas* canvas);

  // How many times any label made a new texture of its text.
  std::uint64_t labelRasterizations() const { return rasterizations_; }
  void CountRasterization() { ++rasterizations_; }

  void OnShutdown() override;

 private:
  std::unique_ptr<detail::FontCache> fonts_;
  std::map<int, Texture> rounded_;
  std::map<std::pair<int, int>, Texture> shadows_;
  std::map<std::pair<int, int>, Texture> rings_;
  std::vector<Canvas*> canvases_;
  std::uint64_t rasterizations_ = 0;
};

}  // namespace engine
