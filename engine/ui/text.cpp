// SPDX-License-Identifier: MIT
#include "engine/ui/text.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/render/renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/detail/font_cache.h"

namespace engine {

namespace {

// Start of the next code point after `i`, keeping combining accents (U+0300..U+036F)
// with the letter before them.
std::size_t NextLetter(std::string_view s, std::size_t i) {
  auto next = [&](std::size_t k) {
    ++k;
    while (k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) ++k;
    return k;
  };
  i = next(i);
  while (i + 1 < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]), b1 = static_cast<unsigned char>(s[i + 1]);
    const bool combining = (b0 == 0xCC && b1 >= 0x80) || (b0 == 0xCD && b1 <= 0xAF);
    if (!combining) break;
    i = next(i);
  }
  return i;
}

int AlignColumn(TextAnchor a) { return static_cast<int>(a) % 3; }
int AlignRow(TextAnchor a) { return static_cast<int>(a) / 3; }

std::vector<std::string> Wrap(detail::FontCache& fonts, FontStyle style, int px, const std::string& text,
                              int maxWidth) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string_view para(text.data() + begin, end - begin);
    if (!para.empty() && para.back() == '\r') para.remove_suffix(1);
    if (maxWidth <= 0 || fonts.Measure(style, px, para) <= maxWidth) {
      lines.emplace_back(para);
    } else {
      std::string line;
      std::size_t i = 0;
      while (i < para.size()) {
        while (i < para.size() && para[i] == ' ') ++i;
        if (i >= para.size()) break;
        std::size_t j = para.find(' ', i);
        if (j == std::string_view::npos) j = para.size();
        std::string_view word = para.substr(i, j - i);
        i = j;
        std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
        if (fonts.Measure(style, px, candidate) <= maxWidth) {
          line = std::move(candidate);
          continue;
        }
        if (!line.empty()) lines.push_back(std::move(line));
        line.clear();
        // A word longer than the line breaks between letters.
        while (fonts.Measure(style, px, word) > maxWidth) {
          std::size_t cut = NextLetter(word, 0);
          for (std::size_t k = cut; k < word.size(); k = NextLetter(word, k)) {
            const std::size_t n = NextLetter(word, k);
            if (fonts.Measure(style, px, word.substr(0, n)) > maxWidth) break;
            cut = n;
          }
          if (cut >= word.size()) break;
          lines.emplace_back(word.substr(0, cut));
          word.remove_prefix(cut);
        }
        line = std::string(word);
      }
      lines.push_back(std::move(line));
    }
    if (end >= text.size()) break;
    begin = end + 1;
  }
  return lines;
}

int PixelSize(float fontSize, float scale) { return std::clamp(static_cast<int>(std::lround(fontSize * scale)), 1, 512); }

}  // namespace

float Text::CanvasScale() const {
  Canvas* canvas = UILayout::FindCanvas(transform());
  const float s = canvas ? canvas->scaleFactor() : 1.0f;
  return s > 0 ? s : 1.0f;
}

std::vector<std::string> Text::WrapLines(float width) const {
  const float scale = CanvasScale();
  const int px = PixelSize(fontSize, scale);
  const int maxWidth = width > 0 ? static_cast<int>(std::floor(width * scale + 0.01f)) : 0;
  return Wrap(UiSystem::Get().fonts(), fontStyle, px, text, maxWidth);
}

float Text::lineHeight() const {
  const float scale = CanvasScale();
  const int px = PixelSize(fontSize, scale);
  return std::round(UiSystem::Get().fonts().LineSkip(fontStyle, px) * lineSpacing) / scale;
}

float Text::preferredWidth() const {
  const float scale = CanvasScale();
  const int px = PixelSize(fontSize, scale);
  auto& fonts = UiSystem::Get().fonts();
  int widest = 0;
  for (const std::string& line : Wrap(fonts, fontStyle, px, text, 0)) widest = std::max(widest, fonts.Measure(fontStyle, px, line));
  return widest / scale;
}

float Text::preferredHeight() const {
  if (text.empty()) return 0;
  float width = 0;
  if (horizontalOverflow == HorizontalWrapMode::Wrap) {
    if (auto* rt = dynamic_cast<const RectTransform*>(&transform())) width = UILayout::GetLocalRect(*rt).width;
  }
  const auto lines = WrapLines(width);
  return lines.empty() ? 0 : lines.size() * lineHeight();
}

void Text::Rasterize(const Key& key) {
  Renderer* renderer = Renderer::Current();
  UiSystem& ui = UiSystem::Get();
  key_ = key;
  hasKey_ = true;
  if (key.text.empty() || !renderer) {
    if (renderer && texture_.valid()) renderer->DestroyTexture(texture_);
    texture_ = {};
    return;
  }
  auto& fonts = ui.fonts();
  auto lines = Wrap(fonts, key.style, key.pixelSize, key.text, key.wrapWidth);
  if (key.maxLines > 0 && static_cast<int>(lines.size()) > key.maxLines) lines.resize(key.maxLines);
  const int step = std::max(1, static_cast<int>(std::lround(fonts.LineSkip(key.style, key.pixelSize) * key.lineSpacing)));
  auto image = fonts.Render(key.style, key.pixelSize, lines, key.alignment, step);
  if (!image) {
    if (texture_.valid()) renderer->DestroyTexture(texture_);
    texture_ = {};
    return;
  }
  if (texture_.valid() && texture_.width() == image->width && texture_.height() == image->height) {
    renderer->UpdateTexture(texture_, image->pixels);
  } else {
    if (texture_.valid()) renderer->DestroyTexture(texture_);
    texture_ = renderer->CreateTexture(*image).value_or({});
  }
  ++rasterizations_;
  ui.CountRasterization();
}

void Text::OnDraw(const UiDrawContext& ctx) {
  const Color c = drawColor();
  if (c.a * ctx.alpha() <= 0 && !hasKey_) return;
  const float scale = CanvasScale();
  const Rect r = ctx.rect();
  Key key;
  key.text = text;
  key.pixelSize = PixelSize(fontSize, scale);
  key.style = fontStyle;
  key.wrapWidth = horizontalOverflow == HorizontalWrapMode::Wrap ? std::max(1, static_cast<int>(std::floor(r.width * scale + 0.01f))) : 0;
  key.alignment = AlignColumn(alignment);
  key.lineSpacing = lineSpacing;
  if (verticalOverflow == VerticalWrapMode::Truncate) {
    auto& fonts = ctx.ui().fonts();
    const float step = fonts.LineSkip(fontStyle, key.pixelSize) * lineSpacing;
    key.maxLines = std::max(1, static_cast<int>(std::floor(r.height * scale / std::max(1.0f, step) + 0.01f)));
  }
  if (!hasKey_ || !(key == key_)) Rasterize(key);
  textureScale_ = scale;
  if (!texture_.valid() || c.a <= 0) return;

  const float w = texture_.width() / scale, h = texture_.height() / scale;
  const int col = AlignColumn(alignment), row = AlignRow(alignment);
  float x = col == 0 ? r.x : col == 1 ? r.x + (r.width - w) / 2 : r.xMax() - w;
  float y = row == 0 ? r.yMax() - h : row == 1 ? r.y + (r.height - h) / 2 : r.y;
  const Affine2D& m = ctx.toScreen();
  if (m.axisAligned() && m.a != 0 && m.d != 0) {
    // Whole pixels keep the glyphs as sharp as they were rasterised.
    const Vector2 p = m.Apply({x, y + h});
    x += (std::round(p.x) - p.x) / m.a;
    y += (std::round(p.y) - p.y) / m.d;
  }
  ctx.DrawTexture(texture_, {x, y, w, h}, {0, 0, 1, 1}, c);
}

void Text::OnDestroy() {
  if (Renderer* r = Renderer::Current(); r && texture_.valid()) r->DestroyTexture(texture_);
  texture_ = {};
}

}  // namespace engine
