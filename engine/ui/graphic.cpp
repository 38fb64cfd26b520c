// SPDX-License-Identifier: MIT
#include "engine/ui/graphic.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "engine/core/game_object.h"
#include "engine/ui/ui_system.h"

namespace engine {

namespace {



constexpr std::array<int, 6> kQuadIndices{0, 1, 2, 0, 2, 3};

// The corners of `r` through `m`, counter-clockwise from the bottom-left; uv (0,0) is the texture's top-left.
std::array<Vertex2D, 4> Quad(const Affine2D& m, const Rect& r, Color c, const Rect& uv = {}) {
  return {{{m.Apply({r.x, r.y}), c, {uv.x, uv.yMax()}},
           {m.Apply({r.xMax(), r.y}), c, {uv.xMax(), uv.yMax()}},
           {m.Apply({r.xMax(), r.yMax()}), c, {uv.xMax(), uv.y}},
           {m.Apply({r.x, r.yMax()}), c, {uv.x, uv.y}}}};
}

}  // namespace

void UiDrawContext::FillRect(const Rect& r, Color color) const {
  const Color c = Fade(color);
  if (c.a <= 0) return;
  painter_.DrawTriangles(Quad(toScreen_, r, c), kQuadIndices);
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
  painter_.DrawTriangles(Quad(toScreen_, r, c, uv), kQuadIndices, texture);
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

std::optional<UiDrawContext::PixelBox> UiDrawContext::UprightPixels(const Rect& r) const {
  if (!toScreen_.axisAligned() || toScreen_.a <= 0 || toScreen_.d <= 0) return std::nullopt;
  const Vector2 lo = toScreen_.Apply({r.x, r.y}), hi = toScreen_.Apply({r.xMax(), r.yMax()});
  // The same rounding as the back end's rectangle fills, so the box lands where a plain fill of `r` would.
  auto snap = [](float v) { return static_cast<int>(std::lround(std::clamp(v, -1e6f, 1e6f))); };
  return PixelBox{snap(lo.x), snap(lo.y), snap(hi.x), snap(hi.y)};
}

void UiDrawContext::CornersAndStrips(const Texture& mask, const Rect& box, float corner, float pixels,
                                     const Rect* strips, int stripCount, Color c, bool screen) const {
  // The mask is 2 * corner + 2 texels wide; each corner takes `corner` texels of its own quarter.
  const float s = 2.0f * pixels + 2.0f;
  const float k = pixels / s;
  const Rect uv[4] = {{0, 0, k, k}, {1 - k, 0, k, k}, {0, 1 - k, k, k}, {1 - k, 1 - k, k, k}};
  const Rect at[4] = {{box.x, box.yMax() - corner, corner, corner},
                      {box.xMax() - corner, box.yMax() - corner, corner, corner},
                      {box.x, box.y, corner, corner},
                      {box.xMax() - corner, box.y, corner, corner}};
  for (int i = 0; i < stripCount; ++i) {
    if (strips[i].width <= 0 || strips[i].height <= 0) continue;
    if (screen) {
      painter_.FillRect(strips[i], c);
    } else {
      painter_.DrawTriangles(Quad(toScreen_, strips[i], c), kQuadIndices);
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (screen) {
      painter_.DrawTexture(mask, at[i], c, uv[i]);
    } else {
      painter_.DrawTriangles(Quad(toScreen_, at[i], c, uv[i]), kQuadIndices, mask);
    }
  }
}

// Round shapes are four mask corners with straight strips between them. Two
// corners that meet must share their edge exactly: corners wider than half
// the shape overlap (a translucent circle shows a bright cross through its
// centre) and edges rounded on their own can leave a pixel between them. So
// an unrotated shape is laid out in whole screen pixels, its corners no more
// than half its pixel size; a rotated one in its own units, with the corner
// size held to half of its size.
void UiDrawContext::FillRoundedRect(const Rect& r, float radius, Color color) const {
  const Color c = Fade(color);
  if (c.a <= 0 || r.width <= 0 || r.height <= 0) return;
  const float ppu = pixelsPerUnit();
  if (ppu <= 0) return;
  if (const auto box = UprightPixels(r)) {
    const int w = box->right - box->left, h = box->top - box->bottom;
    if (w <= 0 || h <= 0) return;
    const int px = std::min(static_cast<int>(std::lround(std::max(radius, 0.0f) * ppu)), std::min(w, h) / 2);
    const float x = static_cast<float>(box->left), y = static_cast<float>(box->bottom);
    if (px < 1) {
      painter_.FillRect({x, y, static_cast<float>(w), static_cast<float>(h)}, c);
      return;
    }
    const float p = static_cast<float>(px);
    const Rect strips[3] = {{x, y + p, static_cast<float>(w), h - 2 * p},
                            {x + p, y, w - 2 * p, p},
                            {x + p, box->top - p, w - 2 * p, p}};
    CornersAndStrips(ui_.RoundedMask(px), {x, y, static_cast<float>(w), static_cast<float>(h)}, p, p, strips, 3, c,
                     true);
    return;
  }
  const float maxRadius = std::min(r.width, r.height) * 0.5f;
  const int px = std::min(static_cast<int>(std::lround(std::min(radius, maxRadius) * ppu)),
                          static_cast<int>(std::floor(maxRadius * ppu)));
  if (px < 1) {
    FillRect(r, color);
    return;
  }
  const float b = px / ppu;
  const Rect strips[3] = {{r.x, r.y + b, r.width, r.height - 2 * b},
                          {r.x + b, r.y, r.width - 2 * b, b},
                          {r.x + b, r.yMax() - b, r.width - 2 * b, b}};
  CornersAndStrips(ui_.RoundedMask(px), r, b, static_cast<float>(px), strips, 3, c, false);
}

void UiDrawContext::StrokeRoundedRect(const Rect& r, float radius, float width, Color color) const {
  const Color c = Fade(color);
  if (c.a <= 0 || r.width <= 0 || r.height <= 0 || width <= 0) return;
  const float ppu = pixelsPerUnit();
  if (ppu <= 0) return;
  const int wpx = std::max(1, static_cast<int>(std::lround(width * ppu)));
  const auto box = UprightPixels(r);
  // In screen pixels (`screen`) or in the shape's own units.
  Rect area = r;
  float unit = 1 / ppu;  // one pixel in the units of `area`
  int px = 0;
  if (box) {
    const int w = box->right - box->left, h = box->top - box->bottom;
    if (w <= 0 || h <= 0) return;
    area = {static_cast<float>(box->left), static_cast<float>(box->bottom), static_cast<float>(w),
            static_cast<float>(h)};
    unit = 1;
    px = std::min(static_cast<int>(std::lround(std::max(radius, 0.0f) * ppu)), std::min(w, h) / 2);
  } else {
    const float maxRadius = std::min(r.width, r.height) * 0.5f;
    px = std::min(static_cast<int>(std::lround(std::min(radius, maxRadius) * ppu)),
                  static_cast<int>(std::floor(maxRadius * ppu)));
  }
  const float w = wpx * unit;
  const bool screen = box.has_value();
  if (px <= wpx) {
    const Rect strips[4] = {{area.x, area.y, area.width, w},
                            {area.x, area.yMax() - w, area.width, w},
                            {area.x, area.y + w, w, area.height - 2 * w},
                            {area.xMax() - w, area.y + w, w, area.height - 2 * w}};
    for (const Rect& s : strips) {
      if (screen) {
        painter_.FillRect(s, c);
      } else {
        FillRect(s, color);
      }
    }
    return;
  }
  const float b = px * unit;
  const Rect strips[4] = {{area.x + b, area.y, area.width - 2 * b, w},
                          {area.x + b, area.yMax() - w, area.width - 2 * b, w},
                          {area.x, area.y + b, w, area.height - 2 * b},
                          {area.xMax() - w, area.y + b, w, area.height - 2 * b}};
  CornersAndStrips(ui_.RingMask(px, wpx), area, b, static_cast<float>(px), strips, 4, c, screen);
}

void UiDrawContext::DrawShadow(const Rect& r, float radius, float blur, Color color) const {
  const Color c = Fade(color);
  if (c.a <= 0 || r.width <= 0 || r.height <= 0) return;
  const float ppu = pixelsPerUnit();
  if (ppu <= 0) return;
  const int bpx = std::clamp(static_cast<int>(std::lround(blur * ppu)), 1, 96);
  if (const auto box = UprightPixels(r)) {
    const int w = box->right - box->left, h = box->top - box->bottom;
    if (w <= 0 || h <= 0) return;
    const int rpx = std::min(static_cast<int>(std::lround(std::max(radius, 0.0f) * ppu)), std::min(w, h) / 2);
    DrawUprightShadow(*box, rpx, bpx, c);
    return;
  }
  const float maxRadius = std::min(r.width, r.height) * 0.5f;
  const int rpx = std::max(0, std::min(static_cast<int>(std::lround(std::min(radius, maxRadius) * ppu)),
                                       static_cast<int>(std::floor(maxRadius * ppu))));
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
  // The centre lies under the shape itself: only the rim is drawn.
  Grid(mask, xs, ys, us, vs, c, /*skipCentre=*/true);
}

void UiDrawContext::DrawUprightShadow(const PixelBox& shape, int radiusPx, int blurPx, Color c) const {
  // Corners are unscaled copies of the mask, in whole pixels so that they
  // meet the edges between them exactly. The edges fade only across their
  // width, so they are drawn as one-pixel lines of flat colour: the software
  // renderer fills lines far faster than it stretches blended textures, with
  // the same pixels.
  const Texture mask = ui_.ShadowMask(radiusPx, blurPx);
  const int border = radiusPx + 2 * blurPx;
  const float spread = 2.0f * blurPx;
  const Rect o{shape.left - spread, shape.bottom - spread, shape.right - shape.left + 2 * spread,
               shape.top - shape.bottom + 2 * spread};
  const float b = static_cast<float>(border);
  CornersAndStrips(mask, o, b, b, nullptr, 0, c, true);
  const float innerX = o.x + b, innerY = o.y + b;
  const float innerW = o.width - 2 * b, innerH = o.height - 2 * b;
  const float sigma = blurPx * 0.5f;
  // `d`: how far outside the shape's edge a pixel centre lies.
  auto shade = [&](float d) { return 0.5f * std::erfc(d / (sigma * 1.41421356f)) * c.a; };
  // The part under the shape between the corners is left to the shape, but
  // a one-pixel middle line of an odd-sized round shape would read as a gap
  // through a translucent one.
  if ((innerW > 0 && innerW <= 1) || (innerH > 0 && innerH <= 1))
    painter_.FillRect({innerX, innerY, innerW, innerH}, c.WithAlpha(shade(-(radiusPx + 0.5f))));
  for (int k = 0; k < border; ++k) {
    // k = 0 is the outermost line; the shape's edge lies 2 blur widths in.
    const float alpha = shade(2.0f * blurPx - (k + 0.5f));
    if (alpha <= 0.002f) continue;
    const Color lc = c.WithAlpha(alpha);
    const float at = static_cast<float>(k);
    painter_.FillRect({innerX, o.yMax() - at - 1, innerW, 1}, lc);  // top
    painter_.FillRect({innerX, o.y + at, innerW, 1}, lc);            // bottom
    painter_.FillRect({o.x + at, innerY, 1, innerH}, lc);            // left
    painter_.FillRect({o.xMax() - at - 1, innerY, 1, innerH}, lc);   // right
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

namespace engine {

// ---- UiShape ----

std::vector<Vector2> UiShape::Fan(Kind kind, const Rect& rect, float innerRatio, float grow) {
  std::vector<Vector2> points;
  const float half = std::min(rect.width, rect.height) / 2;
  const Vector2 mid{rect.x + rect.width / 2, rect.y + rect.height / 2};
  if (kind == Kind::Star) {
    // The lower points reach only cos 36° of the radius below the centre: lift the centre so the
    // star sits in the middle of its box.
    const float outer = half + grow;
    const float inner = half * std::clamp(innerRatio, 0.1f, 1.0f) + grow * 0.6f;
    const Vector2 centre{mid.x, mid.y - half * (1 - std::cos(kPi / 5)) / 2};
    points.push_back(centre);
    for (int i = 0; i <= 10; ++i) {
      const float a = kPi / 2 + kPi * static_cast<float>(i) / 5;
      const float r = i % 2 == 0 ? outer : inner;
      points.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
    }
  } else {
    // An equilateral triangle pointing right, its centroid on the box's centre.
    const float r = half + grow;
    points.push_back(mid);
    for (int i = 0; i <= 3; ++i) {
      const float a = 2 * kPi * static_cast<float>(i % 3) / 3;
      points.push_back({mid.x + r * std::cos(a), mid.y + r * std::sin(a)});
    }
  }
  return points;
}

void UiShape::OnDraw(const UiDrawContext& ctx) {
  const Rect& r = ctx.rect();
  if (r.width <= 0 || r.height <= 0) return;
  const float px = 1 / std::max(ctx.pixelsPerUnit(), 1e-4f);  // one screen pixel in canvas units
  const Color c = drawColor();
  // A faint copy a pixel larger stands in for antialiasing of the fan's hard edges.
  if (outlineWidth > 0) {
    ctx.FillFan(Fan(kind, r, innerRatio, px * 0.8f), {}, {0, 0, 1, 1}, r, outlineColor.WithAlpha(outlineColor.a * 0.4f * c.a));
    ctx.FillFan(Fan(kind, r, innerRatio, 0), {}, {0, 0, 1, 1}, r, outlineColor.WithAlpha(outlineColor.a * c.a));
    ctx.FillFan(Fan(kind, r, innerRatio, -outlineWidth), {}, {0, 0, 1, 1}, r, c);
  } else {
    ctx.FillFan(Fan(kind, r, innerRatio, px * 0.8f), {}, {0, 0, 1, 1}, r, c.WithAlpha(c.a * 0.4f));
    ctx.FillFan(Fan(kind, r, innerRatio, 0), {}, {0, 0, 1, 1}, r, c);
  }
}

}  // namespace engine
