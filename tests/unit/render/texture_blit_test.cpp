// SPDX-License-Identifier: MIT
// Whole pictures drawn at a size a rounding away from their own are copied
// pixel for pixel (no one-pixel stretch, which blurs); parts of a texture
// keep the edges they were given, so slices still meet their neighbours.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/render/painter.h"
#include "unit/render/render_fixture.h"

namespace kelvora::render_test {
namespace {

using engine::Color;
using engine::Rect;

engine::Image Capture(RenderHost& h) {
  std::string error;
  auto image = h.renderer().CaptureFrame(&error);
  EXPECT_TRUE(image) << error;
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
  const engine::Texture picture = h.renderer().CreateTexture(20, 10, Pattern(20, 10));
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
  const engine::Texture picture = h.renderer().CreateTexture(20, 10, Pattern(20, 10));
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
