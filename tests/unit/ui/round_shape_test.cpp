// SPDX-License-Identifier: MIT
// Round shapes (circles, pills) drawn by the software renderer are seamless:
// the corners they are made of meet without overlapping or leaving a line,
// so a translucent shape is one even colour inside, and its rim and shadow
// show no step where the corners meet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/render/renderer.h"
#include "engine/ui/canvas.h"
#include "unit/ui/ui_fixture.h"
#include "support/result_assertions.h"

namespace kelvora::ui_test {
namespace {

using engine::Color;

struct Px {
  int r, g, b;
};

// (x, y) from the bottom-left, as the interface places things.
Px At(const engine::Image& image, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(image.height - 1 - y) * image.width + x) * 4;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
}

int Distance(Px a, Px b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

struct ShapeCase {
  const char* name;
  float scale;  // screen pixels per canvas unit
  float x, y, width, height, radius;
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class RoundShapeTest : public UiTest, public ::testing::WithParamInterface<ShapeCase> {
 protected:
  // The shape in screen pixels (before snapping), and a drawn frame of it.
  float left = 0, bottom = 0, right = 0, top = 0, radiusPx = 0;

  engine::Image Draw(float outline, float shadowBlur) {
    const ShapeCase& c = GetParam();
    SetScreen(200, 200);
    auto& canvas = MakeCanvas();
    canvas.gameObject().GetComponent<engine::CanvasScaler>()->scaleFactor = c.scale;
    auto& bg = MakeRect(&canvas.transform(), 0, 0, 400, 400, "Background").gameObject().AddComponent<engine::UiImage>();
    bg.color = Color::FromRGBA8(20, 20, 40);
    auto& shape = MakeRect(&canvas.transform(), c.x, c.y, c.width, c.height, "Shape")
                      .gameObject()
                      .AddComponent<engine::UiImage>();
    shape.color = Color(1, 1, 1, 0.25f);  // translucent: a pixel covered twice or missed shows
    shape.cornerRadius = c.radius;
    shape.outlineWidth = outline;
    shape.outlineColor = Color(1, 0.8f, 0.2f, 0.5f);
    shape.shadowBlur = shadowBlur;
    shape.shadowColor = Color(0, 0, 0, 0.5f);
    left = c.x * c.scale, bottom = c.y * c.scale;
    right = (c.x + c.width) * c.scale, top = (c.y + c.height) * c.scale;
    radiusPx = std::min(c.radius, std::min(c.width, c.height) / 2) * c.scale;
    host.Frames(1);
    auto image = host.host().renderer().CaptureFrame();
    EXPECT_TRUE(Succeeded(image));
    return image ? *image : engine::Image{};
  }

  // How far pixel (x, y)'s centre lies inside the rounded shape's edge.
  float Inside(int x, int y) const {
    const float px = x + 0.5f, py = y + 0.5f;
    const float cx = (left + right) / 2, cy = (bottom + top) / 2;
    const float hw = (right - left) / 2, hh = (top - bottom) / 2;
    const float qx = std::fabs(px - cx) - (hw - radiusPx), qy = std::fabs(py - cy) - (hh - radiusPx);
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f);
    return radiusPx - outside;
  }
};

TEST_P(RoundShapeTest, FillIsOneColourThroughItsCentreLines) {
  const engine::Image image = Draw(0, 0);
  const int cx = static_cast<int>((left + right) / 2), cy = static_cast<int>((bottom + top) / 2);
  // Off both centre lines, well inside.
  const Px inside = At(image, cx + static_cast<int>(radiusPx / 3), cy + static_cast<int>(radiusPx / 4));
  ASSERT_GT(Distance(inside, {20, 20, 40}), 20) << "the shape is drawn";
  int checked = 0;
  for (int y = static_cast<int>(bottom); y <= static_cast<int>(top); ++y) {
    for (int x = static_cast<int>(left); x <= static_cast<int>(right); ++x) {
      if (Inside(x, y) < 2.5f) continue;
      ++checked;
      ASSERT_LE(Distance(At(image, x, y), inside), 1) << "at (" << x << ", " << y << ")";
    }
  }
  EXPECT_GT(checked, 100);
}

TEST_P(RoundShapeTest, RimAndShadowHaveNoStepWhereTheCornersMeet) {
  // A rim 3 to 4 pixels wide: its middle rows are fully covered for a few pixels either side of the axes.
  const engine::Image image = Draw(4, 6);
  // The rim's middle and the shadow just outside, where the centre lines
  // cross the edge: each pixel matches its neighbours along the edge.
  auto snap = [](float v) { return static_cast<int>(std::lround(v)); };
  const int l = snap(left), r = snap(right), b = snap(bottom), t = snap(top);
  const int cx = (l + r) / 2, cy = (b + t) / 2;
  struct Probe {
    const char* what;
    int x, y, dx, dy;
  };
  const Probe probes[] = {
      {"top rim", cx, t - 2, 1, 0},         {"bottom rim", cx, b + 1, 1, 0},
      {"left rim", l + 1, cy, 0, 1},        {"right rim", r - 2, cy, 0, 1},
      {"shadow above", cx, t + 2, 1, 0},    {"shadow below", cx, b - 3, 1, 0},
      {"shadow left", l - 3, cy, 0, 1},     {"shadow right", r + 2, cy, 0, 1},
  };
  for (const Probe& p : probes) {
    for (int step = -1; step <= 1; ++step) {
      // The pixel on the centre line and those either side of it.
      const Px here = At(image, p.x + step * p.dx, p.y + step * p.dy);
      const Px before = At(image, p.x + (step - 1) * p.dx, p.y + (step - 1) * p.dy);
      const Px after = At(image, p.x + (step + 1) * p.dx, p.y + (step + 1) * p.dy);
      EXPECT_LE(Distance(here, before), 3) << p.what << " step " << step;
      EXPECT_LE(Distance(here, after), 3) << p.what << " step " << step;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RoundShapeTest,
    ::testing::Values(ShapeCase{"OddPixelCircle", 1, 20.3f, 30.6f, 61, 61, 30.5f},
                      ShapeCase{"EvenPixelCircle", 1, 40, 40, 60, 60, 30},
                      // 92 units at two thirds of a pixel each: 61.3 pixels, as the home screen's discs.
                      ShapeCase{"CircleInAScaledCanvas", 2.0f / 3.0f, 30, 30, 92, 92, 46},
                      ShapeCase{"SmallCircleAtAFraction", 0.75f, 13.1f, 17.7f, 56, 56, 28},
                      ShapeCase{"PillOfOddHeight", 1, 30.4f, 60, 121, 37, 18.5f}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvora::ui_test
