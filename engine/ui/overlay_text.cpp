// SPDX-License-Identifier: MIT
// OverlayText: the fonts' lines rasterised into cached textures and placed in a painter's rectangle.
#include "engine/ui/overlay_text.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/render/renderer.h"
#include "engine/ui/detail/font_cache.h"

namespace engine {

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = text.find('\n', begin);
    lines.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return lines;
}

int PixelSize(float size) { return std::clamp(static_cast<int>(std::lround(size)), 1, 512); }

}  // namespace

OverlayText& OverlayText::Get() {
  Runtime& rt = Runtime::Get();
  if (auto* s = rt.GetService<OverlayText>()) return *s;
  return rt.AddService<OverlayText>();
}

Vector2 OverlayText::Measure(const std::string& text, float pixelSize, FontStyle fontStyle) {
  if (text.empty()) return {};
  auto& fonts = UiSystem::Get().fonts();
  const int px = PixelSize(pixelSize);
  const auto lines = SplitLines(text);
  int widest = 0;
  for (const auto& line : lines) widest = std::max(widest, fonts.Measure(fontStyle, px, line));
  return {static_cast<float>(widest), static_cast<float>(fonts.LineSkip(fontStyle, px) * lines.size())};
}

const OverlayText::Entry* OverlayText::Find(const Key& key) {
  ++clock_;
  if (auto it = cache_.find(key); it != cache_.end() && it->second.texture.valid()) {
    it->second.lastUse = clock_;
    return &it->second;
  }
  Renderer* renderer = Renderer::Current();
  if (!renderer) return nullptr;
  const auto& [text, px, style, align] = key;
  auto& fonts = UiSystem::Get().fonts();
  const auto fontStyle = static_cast<FontStyle>(style);
  auto image = fonts.Render(fontStyle, px, SplitLines(text), align, std::max(1, fonts.LineSkip(fontStyle, px)));
  if (!image) return nullptr;
  auto made = renderer->CreateTexture(*image);
  if (!made) return nullptr;
  const Texture texture = *made;
  ++rasterizations_;
  Evict();
  Entry& e = cache_[key];
  if (e.texture.valid()) renderer->DestroyTexture(e.texture);
  e = {texture, clock_};
  return &e;
}

void OverlayText::Evict() {
  while (cache_.size() >= kMaxCached) {
    auto oldest = std::min_element(cache_.begin(), cache_.end(),
                                   [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
    if (Renderer* r = Renderer::Current()) r->DestroyTexture(oldest->second.texture);
    cache_.erase(oldest);
  }
}

void OverlayText::Draw(Painter& painter, const std::string& text, const Rect& rect, const OverlayTextStyle& style) {
  if (text.empty() || style.color.a <= 0) return;
  float size = style.pixelSize;
  if (style.shrinkToFit && rect.width > 0) {
    const float width = Measure(text, size, style.fontStyle).x;
    if (width > rect.width) size = std::max(6.0f, std::floor(size * rect.width / width));
  }
  const int column = static_cast<int>(style.alignment) % 3, row = static_cast<int>(style.alignment) / 3;
  const Entry* e = Find({text, PixelSize(size), static_cast<int>(style.fontStyle), column});
  if (!e) return;
  const float w = static_cast<float>(e->texture.width()), h = static_cast<float>(e->texture.height());
  const float x = column == 0 ? rect.x : column == 1 ? rect.x + (rect.width - w) / 2 : rect.xMax() - w;
  const float y = row == 0 ? rect.yMax() - h : row == 1 ? rect.y + (rect.height - h) / 2 : rect.y;
  // Whole pixels keep the glyphs as sharp as they were rasterised.
  painter.DrawTexture(e->texture, {std::round(x), std::round(y), w, h}, style.color);
}

void OverlayText::OnShutdown() {
  if (Renderer* r = Renderer::Current()) {
    for (auto& [key, e] : cache_) r->DestroyTexture(e.texture);
  }
  cache_.clear();
}

}  // namespace engine
