// SPDX-License-Identifier: MIT
#include "scenes/procedural_art.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ui/style.h"
#include "ui/canvas_scale_match_modifier.h"

namespace kelvora::art {

namespace {

using engine::Color;
using engine::UiPalette;
using engine::Vector2;

// A filled circle laid on a picture, in the picture's pixels.
struct Circle {
  float cx = 0, cy = 0, radius = 0;
  Color color;
};

// A `size` x `size` picture of `circles` (concentric, each no larger than the one before) laid in
// order on a transparent ground, each with the coverage the UI gives a round shape of its radius
// (antialiased over one pixel, quantised to a byte) and blended over what is below it.
std::vector<std::uint8_t> ConcentricCircles(int size, const std::vector<Circle>& circles) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(size) * size * 4, 0);
  if (circles.empty()) return px;
  const float cx = circles.front().cx, cy = circles.front().cy;
  // Centred on the picture, the circles are the same in its four quarters: one is computed and
  // mirrored into the others.
  const int half = (size + 1) / 2;
  const bool mirrored = cx == size / 2.0f && cy == size / 2.0f;
  const int rows = mirrored ? half : size, columns = mirrored ? half : size;
  auto at = [&](int x, int y) { return &px[(static_cast<std::size_t>(y) * size + x) * 4]; };
  for (int y = 0; y < rows; ++y) {
    const float dy = y + 0.5f - cy;
    for (int x = 0; x < columns; ++x) {
      std::uint8_t* p = at(x, y);
      const float dx = x + 0.5f - cx;
      const float d = std::sqrt(dx * dx + dy * dy);
      // Only the last circle that covers the pixel fully and opaquely and those after it show.
      std::size_t first = 0, end = 0;
      for (std::size_t i = 0; i < circles.size(); ++i) {
        const float r = circles[i].radius;
        if (r + 0.5f <= d) break;
        end = i + 1;
        if (r - 0.5f >= d && circles[i].color.a >= 1) first = i;
      }
      float rgb[3] = {0, 0, 0}, alpha = 0;
      for (std::size_t i = first; i < end; ++i) {
        const Circle& c = circles[i];
        const float cover = std::clamp(c.radius - d + 0.5f, 0.0f, 1.0f);
        const float a = std::round(cover * 255) / 255 * c.color.a;
        const float below = alpha * (1 - a), out = a + below;
        if (out <= 0) continue;
        const float src[3] = {c.color.r, c.color.g, c.color.b};
        for (int k = 0; k < 3; ++k) rgb[k] = (src[k] * a + rgb[k] * below) / out;
        alpha = out;
      }
      for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(std::lround(rgb[k] * 255));
      p[3] = static_cast<std::uint8_t>(std::lround(alpha * 255));
      if (mirrored) {
        std::copy(p, p + 4, at(size - 1 - x, y));
        std::copy(p, p + 4, at(x, size - 1 - y));
        std::copy(p, p + 4, at(size - 1 - x, size - 1 - y));
      }
    }
  }
  return px;
}

engine::Texture MakeCardTexture(engine::Renderer* renderer, int w, int h, Color a, Color b, float radius) {
  // Made once per renderer, but at the screen's resolution (half a million pixels for the
  // featured card): what depends on one coordinate only is computed once per row or column, the
  // ring test only near each ring's crossing of the row, the corner test only in the corners.
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  const float cx = w * 0.86f, cy = h * 0.5f;
  const float period = h * 0.22f, inversePeriod = 1 / period;
  const float reach2 = (h * 0.9f) * (h * 0.9f);
  auto corner = [radius](float at, float size) { return std::max({radius - at - 0.5f, at + 0.5f - (size - radius), 0.0f}); };
  std::vector<float> dx2(static_cast<std::size_t>(w)), qx(static_cast<std::size_t>(w)), tx(static_cast<std::size_t>(w));
  for (int x = 0; x < w; ++x) {
    dx2[x] = (x - cx) * (x - cx);
    qx[x] = corner(static_cast<float>(x), static_cast<float>(w));
    tx[x] = (x / float(w)) * 0.75f;
  }
  auto byte = [](float v) { return static_cast<std::uint8_t>(std::min(1.0f, v) * 255); };
  constexpr float kRingWidth = 1.6f;
  const int rings = static_cast<int>(std::sqrt(reach2) * inversePeriod) + 1;
  std::vector<std::uint8_t> onRing(static_cast<std::size_t>(w));
  for (int y = 0; y < h; ++y) {
    const float qy = corner(static_cast<float>(y), static_cast<float>(h));
    const float dy2 = (y - cy) * (y - cy);
    const float ty = (y / float(h)) * 0.25f;
    // A ring crosses the row in two short spans; the exact test runs there, with two pixels to
    // spare on each side for rounding.
    std::fill(onRing.begin(), onRing.end(), 0);
    for (int n = 0; n < rings; ++n) {
      const float inner = n * period, outer = inner + kRingWidth;
      if (outer * outer <= dy2) continue;
      const float from = std::sqrt(std::max(0.0f, inner * inner - dy2)), to = std::sqrt(outer * outer - dy2);
      for (const float side : {-1.0f, 1.0f}) {
        const float a0 = cx + side * from, a1 = cx + side * to;
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min(a0, a1))) - 2);
        const int x1 = std::min(w - 1, static_cast<int>(std::ceil(std::max(a0, a1))) + 2);
        for (int x = x0; x <= x1; ++x) {
          if (const float d2 = dx2[x] + dy2; d2 < reach2) {
            const float f = std::sqrt(d2) * inversePeriod;
            if ((f - std::floor(f)) * period < kRingWidth) onRing[x] = 1;
          }
        }
      }
    }
    std::uint8_t* p = &px[static_cast<std::size_t>(y) * w * 4];
    for (int x = 0; x < w; ++x, p += 4) {
      const float t = std::min(1.0f, tx[x] + ty);
      const float ring = onRing[x] ? 0.06f : 0.0f;
      p[0] = byte(a.r + (b.r - a.r) * t + ring);
      p[1] = byte(a.g + (b.g - a.g) * t + ring);
      p[2] = byte(a.b + (b.b - a.b) * t + ring);
      // Rounded-corner coverage, antialiased over one pixel.
      const float cover =
          qx[x] > 0 && qy > 0 ? std::clamp(radius - std::sqrt(qx[x] * qx[x] + qy * qy) + 0.5f, 0.0f, 1.0f) : 1.0f;
      p[3] = static_cast<std::uint8_t>(cover * 255);
    }
  }
  return renderer->CreateTexture(w, h, px).value_or({});
}

// Kept by the renderer that made them: a scene's next visit reuses them instead of computing
// (and leaking) a new set each time it loads.
template <class Make>
engine::Texture CachedTexture(const std::string& key, Make make) {
  engine::Renderer* renderer = engine::Renderer::Current();
  if (!renderer) return {};
  return renderer->CachedTexture(key, [&](engine::Renderer& r) { return make(&r); });
}

std::string ColorKey(Color c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

}  // namespace

engine::Texture CardTexture(int w, int h, Color a, Color b, float radius) {
  const std::string key = "card:" + std::to_string(w) + "x" + std::to_string(h) + ":" + ColorKey(a) + ":" +
                          ColorKey(b) + ":" + std::to_string(radius);
  return CachedTexture(key, [&](engine::Renderer* r) { return MakeCardTexture(r, w, h, a, b, radius); });
}

// A picture ignores the image's own corner radius, so the badge pictures carry theirs.
engine::Sprite PillSprite(Color c, int w, int h) {
  engine::Sprite s;
  s.texture = CachedTexture("pill:" + ColorKey(c) + ":" + std::to_string(w) + "x" + std::to_string(h),
                            [&](engine::Renderer* renderer) {
                              std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
                              const float r = h / 2.0f;
                              for (int y = 0; y < h; ++y) {
                                for (int x = 0; x < w; ++x) {
                                  const float qx = std::max({r - x - 0.5f, x + 0.5f - (w - r), 0.0f});
                                  const float qy = std::abs(y + 0.5f - r);
                                  const float cover = std::clamp(r - std::sqrt(qx * qx + qy * qy) + 0.5f, 0.0f, 1.0f);
                                  std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
                                  p[0] = static_cast<std::uint8_t>(c.r * 255);
                                  p[1] = static_cast<std::uint8_t>(c.g * 255);
                                  p[2] = static_cast<std::uint8_t>(c.b * 255);
                                  p[3] = static_cast<std::uint8_t>(c.a * cover * 255);
                                }
                              }
                              return renderer->CreateTexture(w, h, px).value_or({});
                            });
  return s;
}

float CanvasPixelScale() {
  const engine::Renderer* renderer = engine::Renderer::Current();
  if (!renderer || renderer->width() <= 0 || renderer->height() <= 0) return 1;
  const float w = static_cast<float>(renderer->width()), h = static_cast<float>(renderer->height());
  const Vector2 ref = CanvasScaleMatchModifier::ReferenceResolution;
  return CanvasScaleMatchModifier::MatchFor(w, h) < 0.5f ? w / ref.x : h / ref.y;
}

Vector2 PixelSize(Vector2 size) {
  const float k = CanvasPixelScale();
  return {std::clamp(std::round(size.x * k), 16.0f, 2048.0f), std::clamp(std::round(size.y * k), 16.0f, 2048.0f)};
}

// The disc, four grooves with their gaps, the hub and its hole, each laid as the round shapes
// they replace are drawn (radii in whole pixels around the same centre). Its side is even, so
// that it is drawn unscaled.
engine::Texture VinylTexture(int* side) {
  const float k = CanvasPixelScale();
  auto pixels = [k](float units) { return static_cast<float>(std::lround(units * k)); };
  const int size = 2 * static_cast<int>(pixels(170));
  *side = size;
  return CachedTexture("vinyl:" + std::to_string(size) + ":" + std::to_string(k), [&](engine::Renderer* renderer) {
    const float c = size / 2.0f;
    const Color vinyl = Color::FromRGBA8(0x0A, 0x0D, 0x1E);
    std::vector<Circle> circles{{c, c, pixels(170), vinyl}};
    for (int i = 0; i < 4; ++i) {
      const float s = 300 - i * 40.0f;
      circles.push_back({c, c, pixels(s / 2), Color(1, 1, 1, 0.035f + 0.01f * i)});
      circles.push_back({c, c, pixels(s / 2 - 3), vinyl});
    }
    circles.push_back({c, c, pixels(56), UiPalette::accent});
    circles.push_back({c, c, pixels(9), vinyl});
    return renderer->CreateTexture(size, size, ConcentricCircles(size, circles)).value_or({});
  });
}

engine::Texture RingTexture(int size, float thickness) {
  return CachedTexture("ring:" + std::to_string(size) + ":" + std::to_string(thickness), [&](engine::Renderer* r) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(size) * size * 4, 255);
    const float c = size * 0.5f, outer = c - 1, inner = outer - thickness;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const float d = std::hypot(x + 0.5f - c, y + 0.5f - c);
        const float a = std::clamp(std::min(outer - d + 0.5f, d - inner + 0.5f), 0.0f, 1.0f);
        px[(static_cast<std::size_t>(y) * size + x) * 4 + 3] = static_cast<std::uint8_t>(a * 255);
      }
    }
    return r->CreateTexture(size, size, px).value_or({});
  });
}

}  // namespace kelvora::art
