// SPDX-License-Identifier: MIT
// UiShape: a star is drawn as a five-pointed star (its tips filled, the notches between them
// empty, as neither a disc nor a square would be) and the play triangle points right.
#include <gtest/gtest.h>

#include "engine/render/renderer.h"
#include "engine/ui/canvas.h"
#include "unit/ui/ui_fixture.h"
#include "support/result_assertions.h"

namespace kelvora::ui_test {
namespace {

using engine::Color;
using engine::UiShape;

bool Lit(const engine::Image& image, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(image.height - 1 - y) * image.width + x) * 4;
  return image.pixels[at] > 128;  // white shape on black
}

class ShapeTest : public UiTest {
 protected:
  engine::Image Draw(UiShape::Kind kind) {
    SetScreen(200, 200);
    auto& canvas = MakeCanvas();
    auto& bg = MakeRect(&canvas.transform(), 0, 0, 200, 200, "Background").gameObject().AddComponent<engine::UiImage>();
    bg.color = Color::black();
    auto& shape = MakeRect(&canvas.transform(), 0, 0, 200, 200, "Shape").gameObject().AddComponent<UiShape>();
    shape.kind = kind;
    shape.color = Color::white();
    host.Frames(1);
    auto image = host.host().renderer().CaptureFrame();
    EXPECT_TRUE(Succeeded(image));
    return image ? *image : engine::Image{};
  }
};

TEST_F(ShapeTest, StarHasFilledTipsAndEmptyNotches) {
  const engine::Image image = Draw(UiShape::Kind::Star);
  ASSERT_EQ(image.width, 200);
  struct Probe {
    const char* where;
    int x, y;
    bool lit;
  };
  // Outer radius 100 around a centre lifted to y ≈ 90; tips at 90°, 162°, 234°, 306°, 18°.
  const Probe probes[] = {
      {"centre", 100, 95, true},
      {"top tip", 100, 182, true},
      {"left tip", 12, 118, true},
      {"right tip", 188, 118, true},
      {"lower left tip", 46, 19, true},
      {"lower right tip", 154, 19, true},
      {"notch beside the top tip", 60, 165, false},
      {"notch between the lower tips", 100, 25, false},
      {"corner", 3, 197, false},
  };
  for (const Probe& p : probes) EXPECT_EQ(Lit(image, p.x, p.y), p.lit) << p.where;
}

TEST_F(ShapeTest, PlayTrianglePointsRight) {
  const engine::Image image = Draw(UiShape::Kind::PlayTriangle);
  ASSERT_EQ(image.width, 200);
  EXPECT_TRUE(Lit(image, 100, 100));
  EXPECT_TRUE(Lit(image, 190, 100));   // the point
  EXPECT_TRUE(Lit(image, 55, 170));    // the back edge, top
  EXPECT_FALSE(Lit(image, 190, 170));  // beside the point
  EXPECT_FALSE(Lit(image, 20, 100));   // behind the back edge
}

TEST(ShapeFanTest, GrowMovesEveryCornerOutwards) {
  const engine::Rect box{0, 0, 100, 100};
  for (auto kind : {UiShape::Kind::Star, UiShape::Kind::PlayTriangle}) {
    const auto base = UiShape::Fan(kind, box, 0.5f, 0);
    const auto grown = UiShape::Fan(kind, box, 0.5f, 3);
    ASSERT_EQ(base.size(), grown.size());
    ASSERT_GE(base.size(), 4u);
    for (std::size_t i = 1; i < base.size(); ++i) {
      const float d0 = (base[i] - base[0]).Magnitude(), d1 = (grown[i] - grown[0]).Magnitude();
      EXPECT_GT(d1, d0) << i;
    }
  }
}

}  // namespace
}  // namespace kelvora::ui_test
