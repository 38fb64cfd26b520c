// SPDX-License-Identifier: MIT
// The 2D drawing API: tessellation helpers and immediate drawing on the back end.
#include "engine/render/painter.h"

#include <algorithm>
#include <cmath>

#include "engine/render/detail/backend.h"
#include "engine/render/texture.h"

namespace engine {
namespace {

int SegmentsFor(float radius, int requested, int minimum, int maximum) {
  if (requested > 0) return std::clamp(requested, minimum, maximum);
  return std::clamp(static_cast<int>(std::ceil(std::sqrt(std::max(radius, 0.0f)) * 2.0f)), minimum, maximum);
}

}  // namespace

Rect Rect::Intersect(const Rect& a, const Rect& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
  if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
  return {x0, y0, x1 - x0, y1 - y0};
}

void TessellateRoundedRect(const Rect& rect, float radius, Color color, std::vector<Vertex2D>& vertices,
                           std::vector<int>& indices, int segmentsPerCorner) {
  if (rect.width <= 0 || rect.height <= 0) return;
  const float r = std::clamp(radius, 0.0f, std::min(rect.width, rect.height) * 0.5f);
  const int n = r > 0 ? SegmentsFor(r, segmentsPerCorner, 2, 32) : 0;
  auto uvOf = [&](float x, float y) {
    return Vector2{(x - rect.x) / rect.width, 1.0f - (y - rect.y) / rect.height};
  };
  const int base = static_cast<int>(vertices.size());
  const float cx = rect.x + rect.width * 0.5f, cy = rect.y + rect.height * 0.5f;
  vertices.push_back({{cx, cy}, color, uvOf(cx, cy)});
  // Corner centres, counter-clockwise from the top-right, each sweeping 90 degrees.
  const Vector2 centres[4] = {{rect.xMax() - r, rect.yMax() - r},
                              {rect.x + r, rect.yMax() - r},
                              {rect.x + r, rect.y + r},
                              {rect.xMax() - r, rect.y + r}};
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i <= n; ++i) {
      const float a = (c * 90.0f + (n > 0 ? 90.0f * i / n : 0.0f)) * kDeg2Rad;
      const float x = centres[c].x + std::cos(a) * r, y = centres[c].y + std::sin(a) * r;
      vertices.push_back({{x, y}, color, uvOf(x, y)});
      if (n == 0) break;
    }
  }
  const int rim = static_cast<int>(vertices.size()) - base - 1;
  for (int i = 0; i < rim; ++i) {
    indices.push_back(base);
    indices.push_back(base + 1 + i);
    indices.push_back(base + 1 + (i + 1) % rim);
  }
}

void TessellateCircle(Vector2 centre, float radius, Color color, std::vector<Vertex2D>& vertices,
                      std::vector<int>& indices, int segments) {
  if (radius <= 0) return;
  const int n = SegmentsFor(radius * 4, segments, 8, 256);
  const int base = static_cast<int>(vertices.size());
  vertices.push_back({centre, color, {0.5f, 0.5f}});
  for (int i = 0; i < n; ++i) {
    const float a = 2 * kPi * i / n;
    const float c = std::cos(a), s = std::sin(a);
    vertices.push_back({{centre.x + c * radius, centre.y + s * radius}, color, {0.5f + c * 0.5f, 0.5f - s * 0.5f}});
  }
  for (int i = 0; i < n; ++i) {
    indices.push_back(base);
    indices.push_back(base + 1 + i);
    indices.push_back(base + 1 + (i + 1) % n);
  }
}

Painter::Painter(detail::Backend& backend, int width, int height) : backend_(backend), width_(width), height_(height) {
  backend_.SetClip(nullptr);
}

Painter::~Painter() { backend_.SetClip(nullptr); }

void Painter::DrawTriangles(std::span<const Vertex2D> vertices, std::span<const int> indices, const Texture& texture) {
  if (vertices.empty()) return;
  if (clips_.size() && (clips_.back().width <= 0 || clips_.back().height <= 0)) return;
  auto* store = texture.store_.lock().get();
  std::uint32_t id = 0;
  if (store && store->Find(texture)) id = texture.id();
  // Out-of-range indices would read past the vertices.
  const int count = static_cast<int>(vertices.size());
  for (int i : indices) {
    if (i < 0 || i >= count) return;
  }
  backend_.SetBlend(blend_);
  backend_.Geometry(store, id, vertices.data(), count,
                    indices.empty() ? nullptr : indices.data(), static_cast<int>(indices.size()));
}

void Painter::FillRect(const Rect& rect, Color color) {
  if (rect.width <= 0 || rect.height <= 0) return;
  const Vertex2D v[4] = {{{rect.x, rect.y}, color, {0, 1}},
                         {{rect.xMax(), rect.y}, color, {1, 1}},
                         {{rect.xMax(), rect.yMax()}, color, {1, 0}},
                         {{rect.x, rect.yMax()}, color, {0, 0}}};
  const int idx[6] = {0, 1, 2, 0, 2, 3};
  DrawTriangles(v, idx);
}

void Painter::DrawTexture(const Texture& texture, const Rect& dest, Color tint, const Rect& uv) {
  if (dest.width <= 0 || dest.height <= 0) return;
  // uv rect: (x, y) is the top-left in texture space.
  const Vertex2D v[4] = {{{dest.x, dest.y}, tint, {uv.x, uv.yMax()}},
                         {{dest.xMax(), dest.y}, tint, {uv.xMax(), uv.yMax()}},
                         {{dest.xMax(), dest.yMax()}, tint, {uv.xMax(), uv.y}},
                         {{dest.x, dest.yMax()}, tint, {uv.x, uv.y}}};
  const int idx[6] = {0, 1, 2, 0, 2, 3};
  DrawTriangles(v, idx, texture);
}

void Painter::FillRoundedRect(const Rect& rect, float radius, Color color) {
  scratch_.clear();
  scratchIndices_.clear();
  TessellateRoundedRect(rect, radius, color, scratch_, scratchIndices_);
  DrawTriangles(scratch_, scratchIndices_);
}

void Painter::FillCircle(Vector2 centre, float radius, Color color) {
  scratch_.clear();
  scratchIndices_.clear();
  TessellateCircle(centre, radius, color, scratch_, scratchIndices_);
  DrawTriangles(scratch_, scratchIndices_);
}

void Painter::PushClip(const Rect& rect) {
  clips_.push_back(clips_.empty() ? rect : Rect::Intersect(clips_.back(), rect));
  ApplyClip();
}

void Painter::PopClip() {
  if (clips_.empty()) return;
  clips_.pop_back();
  ApplyClip();
}

std::optional<Rect> Painter::clipRect() const {
  if (clips_.empty()) return std::nullopt;
  return clips_.back();
}

void Painter::ApplyClip() {
  if (clips_.empty()) {
    backend_.SetClip(nullptr);
    return;
  }
  const Rect& c = clips_.back();
  // To whole pixels, flipped to the back end's top-left origin.
  const int x0 = static_cast<int>(std::floor(c.x)), x1 = static_cast<int>(std::ceil(c.xMax()));
  const int y0 = static_cast<int>(std::floor(c.y)), y1 = static_cast<int>(std::ceil(c.yMax()));
  SDL_Rect r{x0, height_ - y1, std::max(0, x1 - x0), std::max(0, y1 - y0)};
  backend_.SetClip(&r);
}

}  // namespace engine
