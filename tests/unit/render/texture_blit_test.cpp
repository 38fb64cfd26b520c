// SPDX-License-Identifier: MIT
// Whole pictures drawn at a size a rounding away from their own are copied
// pixel for pixel (no one-pixel stretch, which blurs); parts of a texture
// keep the edges they were given, so slices still meet their neighbours;
// tinted pictures show their colour and their pixels as they are now; added pictures add their
// weighted colour inside the clip only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include <cstdint>
#include <vector>

#include "engine/render/painter.h"
#include "unit/render/render_fixture.h"
#include "support/result_assertions.h"

namespace kelvora::render_test {
namespace {

using engine::Color;
using engine::Rect;

engine::Image Capture(RenderHost& h) {
  auto image = h.renderer().CaptureFrame();
  EXPECT_TRUE(Succeeded(image));
  return image ? *image : engine::Image{};
}

// A picture whose every pixel differs from its neighbours: any stretch or shift shows.
std::vector<std::uint8_t> Pattern(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 11 + y * 3);
      p[1] = static_cast<std::uint8_t>(y * 23 + x);
      p[2] = static_cast<std::uint8_t>((x + y) % 2 ? 250 : 40);
      p[3] = 255;
    }
  }
  return px;
}

struct BlitCase {
  const char* name;
  Rect dest;        // asked for: within a pixel of the picture's 20 x 10
  float x, y;       // where the 1:1 copy lands: centred on `dest`, rounded
};

void PrintTo(const BlitCase& c, std::ostream* os) { *os << c.name; }

class TextureBlitTest : public ::testing::TestWithParam<BlitCase> {};

TEST_P(TextureBlitTest, NearlyOwnSizeDrawsAsAOneToOneCopy) {
  const BlitCase& c = GetParam();
  RenderHost h;
  const engine::Texture picture = h.renderer().CreateTexture(20, 10, Pattern(20, 10)).value_or({});
  Rect dest = c.dest;
  h.renderer().AddOverlay(0, [&](engine::Painter& p) {
    p.FillRect({0, 0, 720, 1280}, Color(0.1f, 0.1f, 0.2f));
    p.DrawTexture(picture, dest);
  });
  const engine::Image near = Capture(h);
  dest = {c.x, c.y, 20, 10};
  h.renderer().InvalidateFrame();
  const engine::Image exact = Capture(h);
  ASSERT_EQ(near.pixels.size(), exact.pixels.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < near.pixels.size(); ++i) differing += near.pixels[i] != exact.pixels[i];
  EXPECT_EQ(differing, 0u);
  EXPECT_NE(PixelAt(exact, static_cast<int>(c.x) + 3, static_cast<int>(c.y) + 2).b, 51) << "the picture is drawn";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TextureBlitTest,
    ::testing::Values(BlitCase{"OneWider", {100, 200, 21, 10}, 101, 200},  // centre 110.5: rounded up
                      BlitCase{"FractionSmaller", {100.3f, 200.6f, 19.4f, 9.5f}, 100, 200},
                      BlitCase{"OwnSizeAtAFraction", {100.4f, 200.5f, 20, 10}, 100, 201},
                      BlitCase{"OneTallerAndNarrower", {300, 400, 19, 11}, 300, 401}),
    [](const ::testing::TestParamInfo<BlitCase>& info) { return std::string(info.param.name); });

// A slice of a texture (here its left half) keeps its edges even one pixel
// wider than its texels: it must end where its neighbour begins.
TEST(TextureBlitTest, PartsOfATextureFillTheirWholeRectangle) {
  RenderHost h;
  const engine::Texture picture = h.renderer().CreateTexture(20, 10, Pattern(20, 10)).value_or({});
  h.renderer().AddOverlay(0, [&](engine::Painter& p) {
    p.FillRect({0, 0, 720, 1280}, Color(0, 0, 0));
    p.DrawTexture(picture, {100, 200, 11, 10}, Color::white(), {0, 0, 0.5f, 1});
  });
  const engine::Image image = Capture(h);
  for (int y = 200; y < 210; ++y) {
    const Rgba last = PixelAt(image, 110, y);
    EXPECT_TRUE(last.r || last.g || last.b) << "the slice's eleventh column is drawn, row " << y;
    const Rgba outside = PixelAt(image, 111, y);
    EXPECT_EQ(outside.r + outside.g + outside.b, 0) << "nothing past it, row " << y;
  }
}

}  // namespace
}  // namespace kelvora::render_test

namespace kelvora::render_test {
namespace {

// Tinted copies: a picture drawn with a colour is blended from a copy tinted once. Each draw must
// show its own colour, and a picture whose pixels change must never be drawn from a stale copy.
TEST(TintedTextureTest, EachDrawShowsItsColourAndThePictureAsItIsNow) {
  RenderHost h;
  ASSERT_TRUE(h.renderer().SetHeadlessSize(64, 32));
  const engine::Texture picture = h.renderer().CreateTexture(20, 10, Pattern(20, 10)).value_or({});
  Color left(1, 0.5f, 0.25f, 0.5f), right(0.2f, 1, 0.6f, 1), added(0.5f, 0.3f, 0.1f, 0.4f);
  h.renderer().AddOverlay(0, [&](engine::Painter& p) {
    p.FillRect({0, 0, 64, 32}, Color::FromRGBA8(40, 80, 120));
    p.DrawTexture(picture, {2, 2, 20, 10}, left);
    p.DrawTexture(picture, {30, 2, 20, 10}, right);
    p.SetBlendMode(engine::BlendMode::Additive);
    p.DrawTexture(picture, {2, 18, 20, 10}, added);
    p.SetBlendMode(engine::BlendMode::Alpha);
  });
  // What blending (or adding) the picture's pixel (x, y), times `tint`, over the background gives,
  // to within the three levels that a renderer's truncating 8-bit products can lose.
  auto expected = [](const std::vector<std::uint8_t>& px, int x, int y, Color tint, bool add = false) {
    const std::uint8_t* s = &px[(static_cast<std::size_t>(y) * 20 + x) * 4];
    const float a = tint.a, bg[3] = {40, 80, 120}, mod[3] = {tint.r, tint.g, tint.b};
    Rgba out{0, 0, 0, 255};
    int* channel[3] = {&out.r, &out.g, &out.b};
    for (int c = 0; c < 3; ++c)
      *channel[c] = std::min(255, static_cast<int>(std::lround(s[c] * mod[c] * a + bg[c] * (add ? 1 : 1 - a))));
    return out;
  };
  auto check = [&](const std::vector<std::uint8_t>& px, const char* when) {
    const engine::Image frame = Capture(h);
    int wrong = 0;
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 20; ++x) {
        // Rows of the picture run top to bottom; the frame's y counts from the bottom.
        const Rgba l = expected(px, x, y, left), r = expected(px, x, y, right), d = expected(px, x, y, added, true);
        const Rgba gotL = PixelAt(frame, 2 + x, 11 - y), gotR = PixelAt(frame, 30 + x, 11 - y);
        const Rgba gotD = PixelAt(frame, 2 + x, 27 - y);
        wrong += !testing::Value(gotL, IsRgb(l.r, l.g, l.b, 3)) || !testing::Value(gotR, IsRgb(r.r, r.g, r.b, 3)) ||
                 !testing::Value(gotD, IsRgb(d.r, d.g, d.b, 3));
      }
    }
    EXPECT_EQ(wrong, 0) << when;
  };
  check(Pattern(20, 10), "first frame");
  // Colours that change every frame, more of them than copies are kept.
  for (int i = 0; i < 5; ++i) {
    left.g = 0.1f * i;
    right.a = 1 - 0.15f * i;
    added.a = 0.2f + 0.15f * i;
    check(Pattern(20, 10), "colour changed");
  }
  std::vector<std::uint8_t> changed = Pattern(20, 10);
  for (std::size_t i = 0; i < changed.size(); i += 4) changed[i] = static_cast<std::uint8_t>(255 - changed[i]);
  ASSERT_TRUE(h.renderer().UpdateTexture(picture, changed));
  check(changed, "pixels changed");
}

}  // namespace
}  // namespace kelvora::render_test

namespace kelvora::render_test {
namespace {

// An added picture: each texel's colour, times the tint, weighted by its alpha times the tint's,
// added to what is under it and held at full; transparent texels add nothing, and nothing is added
// outside the clip.
TEST(AddedTextureTest, TexelsAddTheirWeightedColourInsideTheClipOnly) {
  RenderHost h;
  ASSERT_TRUE(h.renderer().SetHeadlessSize(16, 8));
  struct Texel {
    std::uint8_t r, g, b, a;
  };
  // One row of texels and the level each adds to a background of (40, 80, 200), tinted below.
  const Texel texels[] = {{255, 255, 255, 255}, {200, 100, 50, 255}, {200, 100, 50, 128},
                          {255, 0, 255, 0},     {90, 180, 30, 64},   {0, 0, 0, 255}};
  const int n = static_cast<int>(std::size(texels));
  std::vector<std::uint8_t> rgba;
  for (const Texel& t : texels) rgba.insert(rgba.end(), {t.r, t.g, t.b, t.a});
  const engine::Texture picture = h.renderer().CreateTexture(n, 1, rgba).value_or({});
  ASSERT_TRUE(picture.valid());
  const std::uint8_t tint[4] = {255, 128, 255, 200};
  h.renderer().AddOverlay(0, [&](engine::Painter& p) {
    p.FillRect({0, 0, 16, 8}, Color::FromRGBA8(40, 80, 200));
    p.SetBlendMode(engine::BlendMode::Additive);
    const Color c = Color::FromRGBA8(tint[0], tint[1], tint[2], tint[3]);
    p.DrawTexture(picture, {0, 4, static_cast<float>(n), 1}, c);
    p.PushClip({0, 0, 3, 8});  // the second copy is cut after three texels
    p.DrawTexture(picture, {0, 2, static_cast<float>(n), 1}, c);
    p.PopClip();
    p.SetBlendMode(engine::BlendMode::Alpha);
  });
  const engine::Image frame = Capture(h);
  const int background[3] = {40, 80, 200};
  for (int x = 0; x < n; ++x) {
    const Texel& t = texels[x];
    const int weight = t.a * tint[3] / 255;
    const int colour[3] = {t.r * tint[0] / 255, t.g * tint[1] / 255, t.b * tint[2] / 255};
    int want[3];
    for (int c = 0; c < 3; ++c) {
      const int added = weight < 255 ? colour[c] * weight / 255 : colour[c];
      want[c] = std::min(255, background[c] + added);
    }
    EXPECT_THAT(PixelAt(frame, x, 4), IsRgb(want[0], want[1], want[2], 0)) << "texel " << x;
    if (x < 3)
      EXPECT_THAT(PixelAt(frame, x, 2), IsRgb(want[0], want[1], want[2], 0)) << "clipped copy, texel " << x;
    else
      EXPECT_THAT(PixelAt(frame, x, 2), IsRgb(40, 80, 200, 0)) << "outside the clip, texel " << x;
  }
}

}  // namespace
}  // namespace kelvora::render_test
