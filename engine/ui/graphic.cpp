// SPDX-License-Identifier: MIT
#include "engine/ui/graphic.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/ui/ui_system.h"

namespace engine {

namespace {



constexpr std::array<int, 6> kQuadIndices{0, 1, 2, 0, 2, 3};

}  // namespace

void UiDrawContext::FillRect(const Rect& r, Color color) const {
  const Color c = Fade(color);
  if (c.a <= 0) return;
  const Vertex2D v[4] = {{toScreen_.Apply({r.x, r.y}), c, {}},
                         {toScreen_.Apply({r.xMax(), r.y}), c, {}},
                         {toScreen_.Apply({r.xMax(), r.yMax()}), c, {}},
                         {toScreen_.Apply({r.x, r.yMax()}), c, {}}};
  painter_.DrawTriangles(v, kQuadIndices);
}

void UiDrawContext::FillGradient(const Rect& r, Color bottom, Color top) const {
  const Color b = Fade(bottom), t = Fade(top);
  const Vertex2D v[4] = {{toScreen_.Apply({r.x, r.y}), b, {}},
                         {toScreen_.Apply({r.xMax(), r.y}), b, {}},
                         {toScreen_.Apply({r.xMax(), r.yMax()}), t, {}},
                         {toScreen_.Apply({r.x, r.yMax()}), t, {}}};
  const bool upright = v[0].position.y == v[1].position.y && v[0].position.x == v[3].position.x &&
                       v[3].position.y > v[0].position.y && v[1].position.x > v[0].position.x;
  if (!upright) {
    painter_.DrawTriangles(v, kQuadIndices);
    return;
  }
  // Upright gradients as thin bands of flat colour: the software renderer
  // fills rectangles many times faster than it shades triangles, and 3-pixel
  // bands of these soft gradients cannot be told from a smooth ramp.
  constexpr float kBand = 3.0f;
  const float x0 = v[0].position.x, width = v[1].position.x - x0;
  const float y0 = v[0].position.y, height = v[3].position.y - y0;
  const int bands = std::max(1, static_cast<int>(std::ceil(height / kBand)));
  for (int i = 0; i < bands; ++i) {
    const float from = y0 + height * i / bands, to = y0 + height * (i + 1) / bands;
    const float mid = (i + 0.5f) / bands;
    painter_.FillRect({x0, from, width, to - from}, Color::LerpUnclamped(b, t, mid));
  }
}

void UiDrawContext::DrawTexture(const Texture& texture, const Rect& r, const Rect& uv, Color color) const {
  const Color c = Fade(color);
  if (c.a <= 0) return;
  const Vertex2D v[4] = {{toScreen_.Apply({r.x, r.y}), c, {uv.x, uv.yMax()}},
                         {toScreen_.Apply({r.xMax(), r.y}), c, {uv.xMax(), uv.yMax()}},
                         {toScreen_.Apply({r.xMax(), r.yMax()}), c, {uv.xMax(), uv.y}},
                         {toScreen_.Apply({r.x, r.yMax()}), c, {uv.x, uv.y}}};
  painter_.DrawTriangles(v, kQuadIndices, texture);
}

void UiDrawContext::Grid(const Texture& texture, const float* xs, const float* ys, const float* us, const float* vs,
                         Color color, bool skipCentre) const {
  Vertex2D v[16];
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      v[row * 4 + col] = {toScreen_.Apply({xs[col], ys[row]}), color, {us[col], vs[row]}};
    }
  }
  // One draw per cell: the software renderer copies a lone quad as a fast blit.
  for (int cell = 0; cell < 9; ++cell) {
    if (skipCentre && cell == 4) continue;
    const int row = cell / 3, col = cell % 3;
    if (xs[col + 1] <= xs[col] || ys[row + 1] <= ys[row]) continue;
    const Vertex2D q[4] = {v[row * 4 + col], v[row * 4 + col + 1], v[row * 4 + col + 5], v[row * 4 + col + 4]};
    painter_.DrawTriangles(q, kQuadIndices, texture);
  }
}

void UiDrawContext::FillRoundedRect(const Rect& r, float radius, Color color) const {
  const Color c = Fade(color);
  if (c.a <= 0 || r.width <= 0 || r.height <= 0) return;
  const float ppu = pixelsPerUnit();
  const float maxRadius = std::min(r.width, r.height) * 0.5f;
  const int px = static_cast<int>(std::lround(std::min(radius, maxRadius) * ppu));
  if (px < 1 || ppu <= 0) {
    FillRect(r, color);
    return;
  }
  const float b = px / ppu;
  // Straight parts as plain rectangles (the software renderer fills those
  // fast), only the four corners from the antialiased mask.
  FillRect({r.x, r.y + b, r.width, r.height - 2 * b}, color);
  FillRect({r.x + b, r.y, r.width - 2 * b, b}, color);
  FillRect({r.x + b, r.yMax() - b, r.width - 2 * b, b}, color);
  const Texture mask = ui_.RoundedMask(px);
  const float s = static_cast<float>(2 * px + 2);
  const float k = px / s;
  DrawTexture(mask, {r.x, r.yMax() - b, b, b}, {0, 0, k, k}, color);
  DrawTexture(mask, {r.xMax() - b, r.yMax() - b, b, b}, {1 - k, 0, k, k}, color);
  DrawTexture(mask, {r.x, r.y, b, b}, {0, 1 - k, k, k}, color);
  DrawTexture(mask, {r.xMax() - b, r.y, b, b}, {1 - k, 1 - k, k, k}, color);
}

void UiDrawContext::StrokeRoundedRect(const Rect& r, float radius, float width, Color color) const {
  const Color c = Fade(color);
  if (c.a <= 0 || r.width <= 0 || r.height <= 0 || width <= 0) return;
  const float ppu = pixelsPerUnit();
  const float maxRadius = std::min(r.width, r.height) * 0.5f;
  const int px = static_cast<int>(std::lround(std::min(radius, maxRadius) * ppu));
  const int wpx = std::max(1, static_cast<int>(std::lround(width * ppu)));
  const float w = wpx / ppu;
  if (px <= wpx || ppu <= 0) {
    FillRect({r.x, r.y, r.width, w}, color);
    FillRect({r.x, r.yMax() - w, r.width, w}, color);
    FillRect({r.x, r.y + w, w, r.height - 2 * w}, color);
    FillRect({r.xMax() - w, r.y + w, w, r.height - 2 * w}, color);
    return;
  }
  const float b = px / ppu;
  FillRect({r.x + b, r.y, r.width - 2 * b, w}, color);
  FillRect({r.x + b, r.yMax() - w, r.width - 2 * b, w}, color);
  FillRect({r.x, r.y + b, w, r.height - 2 * b}, color);
  FillRect({r.xMax() - w, r.y + b, w, r.height - 2 * b}, color);
  const Texture ring = ui_.RingMask(px, wpx);
  const float s = static_cast<float>(2 * px + 2);
  const float k = px / s;
  DrawTexture(ring, {r.x, r.yMax() - b, b, b}, {0, 0, k, k}, color);
  DrawTexture(ring, {r.xMax() - b, r.yMax() - b, b, b}, {1 - k, 0, k, k}, color);
  DrawTexture(ring, {r.x, r.y, b, b}, {0, 1 - k, k, k}, color);
  DrawTexture(ring, {r.xMax() - b, r.y, b, b}, {1 - k, 1 - k, k, k}, color);
}

void UiDrawContext::DrawShadow(const Rect& r, float radius, float blur, Color color) const {
  const Color c = Fade(color);
  if (c.a <= 0 || r.width <= 0 || r.height <= 0) return;
  const float ppu = pixelsPerUnit();
  const float maxRadius = std::min(r.width, r.height) * 0.5f;
  const int rpx = std::max(0, static_cast<int>(std::lround(std::min(radius, maxRadius) * ppu)));
  const int bpx = std::clamp(static_cast<int>(std::lround(blur * ppu)), 1, 96);
  const Texture mask = ui_.ShadowMask(rpx, bpx);
  const int border = rpx + 2 * bpx;
  const float s = static_cast<float>(2 * border + 2);
  const float spread = 2.0f * bpx / ppu;
  const Rect o{r.x - spread, r.y - spread, r.width + 2 * spread, r.height + 2 * spread};
  const float b = border / ppu;
  const float xs[4] = {o.x, o.x + b, o.xMax() - b, o.xMax()};
  const float ys[4] = {o.y, o.y + b, o.yMax() - b, o.yMax()};
  const float us[4] = {0, border / s, (border + 2) / s, 1};
  const float vs[4] = {1, (border + 2) / s, border / s, 0};
  if (toScreen_.axisAligned() && toScreen_.a > 0 && toScreen_.d > 0) {
    DrawUprightShadow(mask, xs, ys, us, vs, border, bpx, c);
    return;
  }
  // The centre lies under the shape itself: only the rim is drawn.
  Grid(mask, xs, ys, us, vs, c, /*skipCentre=*/true);
}

void UiDrawContext::DrawUprightShadow(const Texture& mask, const float* xs, const float* ys, const float* us,
                                      const float* vs, int border, int blurPx, Color c) const {
  // Corners are unscaled copies of the mask. The edges between them fade
  // only across their width, so they are drawn as one-pixel lines of flat
  // colour: the software renderer fills lines far faster than it stretches
  // blended textures, with the same pixels.
  for (int row = 0; row < 3; row += 2) {
    for (int col = 0; col < 3; col += 2) {
      const Vertex2D v[4] = {{toScreen_.Apply({xs[col], ys[row]}), c, {us[col], vs[row]}},
                             {toScreen_.Apply({xs[col + 1], ys[row]}), c, {us[col + 1], vs[row]}},
                             {toScreen_.Apply({xs[col + 1], ys[row + 1]}), c, {us[col + 1], vs[row + 1]}},
                             {toScreen_.Apply({xs[col], ys[row + 1]}), c, {us[col], vs[row + 1]}}};
      painter_.DrawTriangles(v, kQuadIndices, mask);
    }
  }
  const Vector2 lo = toScreen_.Apply({xs[0], ys[0]}), hi = toScreen_.Apply({xs[3], ys[3]});
  const Vector2 innerLo = toScreen_.Apply({xs[1], ys[1]}), innerHi = toScreen_.Apply({xs[2], ys[2]});
  const float sigma = blurPx * 0.5f;
  const float bandX = innerLo.x - lo.x, bandY = innerLo.y - lo.y;  // the corner size on screen
  const int lines = std::max(1, static_cast<int>(std::lround(std::min(bandX, bandY))));
  for (int k = 0; k < lines; ++k) {
    // k = 0 is the outermost line; the shape's edge lies 2 blur widths in.
    const float d = 2.0f * blurPx - (k + 0.5f) * border / static_cast<float>(lines);
    const float alpha = 0.5f * std::erfc(d / (sigma * 1.41421356f)) * c.a;
    if (alpha <= 0.002f) continue;
    const Color lc = c.WithAlpha(alpha);
    const float tx = bandX / lines, ty = bandY / lines;
    painter_.FillRect({innerLo.x, hi.y - (k + 1) * ty, innerHi.x - innerLo.x, ty}, lc);  // top
    painter_.FillRect({innerLo.x, lo.y + k * ty, innerHi.x - innerLo.x, ty}, lc);        // bottom
    painter_.FillRect({lo.x + k * tx, innerLo.y, tx, innerHi.y - innerLo.y}, lc);        // left
    painter_.FillRect({hi.x - (k + 1) * tx, innerLo.y, tx, innerHi.y - innerLo.y}, lc);  // right
  }
}

void UiDrawContext::DrawSliced(const Texture& texture, const Rect& r, const Rect& uv, const SpriteBorder& border,
                               float borderScale, Color color) const {
  const Color c = Fade(color);
  if (c.a <= 0 || !texture.valid()) return;
  const float tw = static_cast<float>(texture.width()), th = static_cast<float>(texture.height());
  float l = border.left * borderScale, rr = border.right * borderScale;
  float bt = border.bottom * borderScale, tp = border.top * borderScale;
  // Borders wider than the rectangle shrink together.
  if (l + rr > r.width && l + rr > 0) {
    const float k = r.width / (l + rr);
    l *= k;
    rr *= k;
  }
  if (bt + tp > r.height && bt + tp > 0) {
    const float k = r.height / (bt + tp);
    bt *= k;
    tp *= k;
  }
  const float xs[4] = {r.x, r.x + l, r.xMax() - rr, r.xMax()};
  const float ys[4] = {r.y, r.y + bt, r.yMax() - tp, r.yMax()};
  const float us[4] = {uv.x, uv.x + border.left / tw, uv.xMax() - border.right / tw, uv.xMax()};
  const float vs[4] = {uv.yMax(), uv.yMax() - border.bottom / th, uv.y + border.top / th, uv.y};
  Grid(texture, xs, ys, us, vs, c);
}

void UiDrawContext::FillFan(const std::vector<Vector2>& points, const Texture& texture, const Rect& uvRect,
                            const Rect& uvOf, Color color) const {
  const Color c = Fade(color);
  if (c.a <= 0 || points.size() < 3 || uvOf.width <= 0 || uvOf.height <= 0) return;
  std::vector<Vertex2D> v;
  v.reserve(points.size());
  for (const Vector2& p : points) {
    const float u = uvRect.x + (p.x - uvOf.x) / uvOf.width * uvRect.width;
    const float w = uvRect.y + (1 - (p.y - uvOf.y) / uvOf.height) * uvRect.height;
    v.push_back({toScreen_.Apply(p), c, {u, w}});
  }
  std::vector<int> idx;
  idx.reserve((points.size() - 2) * 3);
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    idx.push_back(0);
    idx.push_back(static_cast<int>(i));
    idx.push_back(static_cast<int>(i + 1));
  }
  painter_.DrawTriangles(v, idx, texture);
}

RectTransform& Graphic::rectTransform() const { return static_cast<RectTransform&>(transform()); }

// ---- UiImage ----

Vector2 UiImage::preferredSize() const {
  if (!sprite) return {};
  return {sprite.texture.width() * sprite.uv.width, sprite.texture.height() * sprite.uv.height};
}

void UiImage::SetNativeSize() {
  const Vector2 s = preferredSize();
  if (s.x <= 0 || s.y <= 0) return;
  auto* rt = dynamic_cast<RectTransform*>(&transform());
  if (!rt) return;
  rt->anchorMax = rt->anchorMin;
  rt->sizeDelta = s;
}

void UiImage::OnDraw(const UiDrawContext& ctx) {
  const Color c = drawColor();
  Rect r = ctx.rect();
  if (!sprite) {
    if (shadowBlur > 0 && shadowColor.a > 0) {
      const Rect s{r.x + shadowOffset.x, r.y + shadowOffset.y, r.width, r.height};
      ctx.DrawShadow(s, cornerRadius, shadowBlur, shadowColor.WithAlpha(shadowColor.a * c.a));
    }
    if (type == Type::Filled) {
      DrawFilled(ctx, r, c);
      return;
    }
    if (gradientBottom) {
      ctx.FillGradient(r, *gradientBottom, c);
      return;
    }
    if (cornerRadius > 0) {
      ctx.FillRoundedRect(r, cornerRadius, c);
    } else {
      ctx.FillRect(r, c);
    }
    if (outlineWidth > 0 && outlineColor.a > 0) {
      ctx.StrokeRoundedRect(r, cornerRadius, outlineWidth, outlineColor.WithAlpha(outlineColor.a * c.a));
    }
    return;
  }
  if (preserveAspect) {
    const Vector2 s = preferredSize();
    if (s.x > 0 && s.y > 0 && r.width > 0 && r.height > 0) {
      const float k = std::min(r.width / s.x, r.height / s.y);
      const Rect fit{r.x + (r.width - s.x * k) / 2, r.y + (r.height - s.y * k) / 2, s.x * k, s.y * k};
      r = fit;
    }
  }
  switch (type) {
    case Type::Simple:
      ctx.DrawTexture(sprite.texture, r, sprite.uv, c);
      break;
    case Type::Sliced:
      if (sprite.border.empty()) {
        ctx.DrawTexture(sprite.texture, r, sprite.uv, c);
      } else {
        ctx.DrawSliced(sprite.texture, r, sprite.uv, sprite.border, pixelsPerUnitMultiplier, c);
      }
      break;
    case Type::Filled:
      DrawFilled(ctx, r, c);
      break;
  }
}

void UiImage::DrawFilled(const UiDrawContext& ctx, const Rect& full, Color c) const {
  const float amount = std::clamp(fillAmount, 0.0f, 1.0f);
  if (amount <= 0) return;
  Rect r = full;
  Rect uv = sprite ? sprite.uv : Rect{0, 0, 1, 1};
  auto paint = [&](const Rect& rr, const Rect& uu) {
    if (sprite) {
      ctx.DrawTexture(sprite.texture, rr, uu, c);
    } else if (cornerRadius > 0) {
      ctx.FillRoundedRect(rr, cornerRadius, c);
    } else {
      ctx.FillRect(rr, c);
    }
  };
  switch (fillMethod) {
    case FillMethod::Horizontal:
      if (fillOrigin == 1) {
        r.x = full.xMax() - full.width * amount;
        uv.x = uv.xMax() - uv.width * amount;
      }
      r.width = full.width * amount;
      uv.width *= amount;
      paint(r, uv);
      return;
    case FillMethod::Vertical:
      if (fillOrigin == 1) {
        r.y = full.yMax() - full.height * amount;  // from the top: uv starts at the top row
      } else {
        uv.y = uv.yMax() - uv.height * amount;
      }
      r.height = full.height * amount;
      uv.height *= amount;
      paint(r, uv);
      return;
    case FillMethod::Radial360:
      break;
  }
  if (amount >= 1) {
    paint(full, uv);
    return;
  }
  // Angles run clockwise from the top; the fan covers the swept part of the rectangle.
  static constexpr float kStart[4] = {kPi, kPi / 2, 0, kPi * 1.5f};  // bottom, right, top, left
  const float start = kStart[std::clamp(fillOrigin, 0, 3)];
  const float sweep = amount * 2 * kPi * (fillClockwise ? 1.0f : -1.0f);
  const float hw = full.width / 2, hh = full.height / 2;
  const Vector2 centre{full.x + hw, full.y + hh};
  auto boundary = [&](float angle) {
    const float sx = std::sin(angle), cy = std::cos(angle);
    float t = 1e30f;
    if (std::fabs(sx) > 1e-6f) t = std::min(t, hw / std::fabs(sx));
    if (std::fabs(cy) > 1e-6f) t = std::min(t, hh / std::fabs(cy));
    return Vector2{centre.x + sx * t, centre.y + cy * t};
  };
  std::vector<float> angles{0.0f, std::fabs(sweep)};
  const float corner = std::atan2(hw, hh);
  const float corners[4] = {corner, kPi - corner, kPi + corner, 2 * kPi - corner};
  for (float k : corners) {
    // The corner's distance along the sweep from the start.
    float d = fillClockwise ? k - start : start - k;
    d = std::fmod(d + 4 * kPi, 2 * kPi);
    if (d > 0 && d < std::fabs(sweep)) angles.push_back(d);
  }
  std::sort(angles.begin(), angles.end());
  std::vector<Vector2> points{centre};
  for (float d : angles) points.push_back(boundary(start + (fillClockwise ? d : -d)));
  ctx.FillFan(points, sprite.texture, uv, full, c);
}

// ---- RawImage ----

void RawImage::OnDraw(const UiDrawContext& ctx) {
  if (texture.valid()) {
    ctx.DrawTexture(texture, ctx.rect(), uvRect, drawColor());
  } else {
    ctx.FillRect(ctx.rect(), drawColor());
  }
}

}  // namespace engine
