// SPDX-License-Identifier: MIT
// Text: a label drawn with the bundled font (every Vietnamese letter): size,
// colour, alignment, line breaks and preferred size. The text is rasterised
// into a texture of its own, again only when what it looks like changes
// (text, size, style, wrap width, alignment, spacing, scale) — never for a
// colour or position change.
#pragma once

#include <string>
#include <vector>

#include "engine/render/texture.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_system.h"

namespace engine {

enum class TextAnchor {
  UpperLeft, UpperCenter, UpperRight,
  MiddleLeft, MiddleCenter, MiddleRight,
  LowerLeft, LowerCenter, LowerRight,
};

enum class HorizontalWrapMode { Wrap, Overflow };
enum class VerticalWrapMode { Truncate, Overflow };

class Text final : public Graphic {
 public:
  std::string text;  // UTF-8; '\n' breaks lines
  float fontSize = 28;  // canvas units (the line's em size)
  FontStyle fontStyle = FontStyle::Normal;
  TextAnchor alignment = TextAnchor::UpperLeft;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  // Truncate drops the lines that do not fit the height (the first always shows).
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Overflow;
  float lineSpacing = 1;

  Text() { raycastTarget = false; }

  // Width of the widest line without wrapping, in canvas units.
  float preferredWidth() const;
  // Height of the text wrapped at the label's current width (or unwrapped
  // when it overflows), in canvas units.
  float preferredHeight() const;
  // The lines the text breaks into at `width` canvas units (no limit when <= 0).
  std::vector<std::string> WrapLines(float width) const;
  // Height of one line in canvas units.
  float lineHeight() const;

  // How many times this label made a new texture of its text.
  int rasterizationCount() const { return rasterizations_; }

  void OnDraw(const UiDrawContext& ctx) override;
  void OnDestroy() override;

 private:
  struct Key {
    std::string text;
    int pixelSize = 0;
    FontStyle style = FontStyle::Normal;
    int wrapWidth = 0;
    int alignment = 0;
    float lineSpacing = 1;
    int maxLines = 0;
    bool operator==(const Key&) const = default;
  };
  // Pixels per canvas unit of this label's canvas.
  float CanvasScale() const;
  void Rasterize(const Key& key);

  Key key_;
  bool hasKey_ = false;
  Texture texture_;
  float textureScale_ = 1;  // pixels per canvas unit the texture was made for
  int rasterizations_ = 0;
};

}  // namespace engine
