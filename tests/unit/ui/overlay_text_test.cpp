// SPDX-License-Identifier: MIT
// Strings drawn straight into an overlay painter: where they land for each alignment, shrinking
// to fit, and the cache (a string is rasterised once, the cache stays bounded).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "engine/render/renderer.h"
#include "engine/ui/overlay_text.h"
#include "support/test_host.h"
#include "support/result_assertions.h"

namespace kelvora {
namespace {

using testing::TestHost;

// The box of the lit pixels, in screen pixels from the bottom-left; empty when none.
struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
};
Box LitBox(const engine::Image& image) {
  Box b;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (image.GetPixel(x, y).g < 0.5f) continue;
      const int sy = image.height - 1 - y;
      b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
      b.y0 = std::min(b.y0, sy), b.y1 = std::max(b.y1, sy);
    }
  }
  return b;
}

class OverlayTextTest : public ::testing::Test {
 protected:
  // The frame with `draw` as its only overlay.
  engine::Image Frame(std::function<void(engine::Painter&)> draw) {
    auto& renderer = host.host().renderer();
    const int id = renderer.AddOverlay(0, std::move(draw));
    auto image = renderer.CaptureFrame();
    renderer.RemoveOverlay(id);
    EXPECT_TRUE(Succeeded(image));
    return image ? *image : engine::Image{};
  }
  TestHost host;
};

TEST_F(OverlayTextTest, LandsInsideItsRectangleOnTheAlignedSide) {
  const engine::Rect rect{100, 300, 500, 300};
  struct Case {
    engine::TextAnchor alignment;
    int column, row;  // 0 left/top, 1 centre, 2 right/bottom
  };
  const Case cases[] = {{engine::TextAnchor::UpperLeft, 0, 0},
                        {engine::TextAnchor::MiddleCenter, 1, 1},
                        {engine::TextAnchor::LowerRight, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.alignment));
    engine::OverlayTextStyle style;
    style.pixelSize = 48;
    style.alignment = c.alignment;
    const Box b = LitBox(Frame([&](engine::Painter& p) { engine::OverlayText::Get().Draw(p, "Kelvora", rect, style); }));
    ASSERT_FALSE(b.empty()) << "nothing drawn";
    EXPECT_GE(b.x0, rect.x);
    EXPECT_LE(b.x1, rect.xMax());
    EXPECT_GE(b.y0, rect.y);
    EXPECT_LE(b.y1, rect.yMax());
    EXPECT_GT(b.x1 - b.x0, 100) << "seven letters at 48 px";
    const float cx = (b.x0 + b.x1) / 2.0f, cy = (b.y0 + b.y1) / 2.0f;
    if (c.column == 0) {
      EXPECT_LT(b.x0 - rect.x, 10);
    }
    if (c.column == 1) {
      EXPECT_NEAR(cx, rect.x + rect.width / 2, 8);
    }
    if (c.column == 2) {
      EXPECT_LT(rect.xMax() - b.x1, 10);
    }
    // Lines carry room above and below the letters: allow for it vertically.
    if (c.row == 0) {
      EXPECT_LT(rect.yMax() - b.y1, 25);
    }
    if (c.row == 1) {
      EXPECT_NEAR(cy, rect.y + rect.height / 2, 12);
    }
    if (c.row == 2) {
      EXPECT_LT(b.y0 - rect.y, 25);
    }
  }
}

TEST_F(OverlayTextTest, TooWideTextShrinksToItsRectangleUnlessAskedNotTo) {
  const engine::Rect narrow{200, 600, 160, 80};
  const std::string text = "Rewarded video of a sponsor";
  for (bool shrink : {true, false}) {
    SCOPED_TRACE(shrink);
    engine::OverlayTextStyle style;
    style.pixelSize = 40;
    style.shrinkToFit = shrink;
    const Box b = LitBox(Frame([&](engine::Painter& p) { engine::OverlayText::Get().Draw(p, text, narrow, style); }));
    ASSERT_FALSE(b.empty());
    if (shrink) {
      EXPECT_GE(b.x0, narrow.x);
      EXPECT_LE(b.x1, narrow.xMax());
    } else {
      EXPECT_GT(b.x1 - b.x0, narrow.width * 2) << "drawn at its own size, centred on the rectangle";
    }
  }
  auto& text2 = engine::OverlayText::Get();
  EXPECT_GT(text2.Measure(text, 40).x, text2.Measure("Rewarded", 40).x);
  EXPECT_GT(text2.Measure("a\nb", 40).y, text2.Measure("a", 40).y * 1.5f);
}

TEST_F(OverlayTextTest, EachStringIsRasterisedOnceAndTheCacheStaysBounded) {
  auto& text = engine::OverlayText::Get();
  auto drawAll = [&](int from, int to) {
    Frame([&](engine::Painter& p) {
      for (int i = from; i < to; ++i) text.Draw(p, "label " + std::to_string(i), {0, 0, 720, 60});
    });
  };
  drawAll(0, 3);
  const auto once = text.rasterizations();
  EXPECT_EQ(once, 3u);
  drawAll(0, 3);
  drawAll(0, 3);
  EXPECT_EQ(text.rasterizations(), once) << "unchanged strings reuse their textures";
  const std::size_t textures = host.host().renderer().textureCount();
  drawAll(3, 3 + 3 * static_cast<int>(engine::OverlayText::kMaxCached));
  EXPECT_LE(text.cachedCount(), engine::OverlayText::kMaxCached);
  EXPECT_LE(host.host().renderer().textureCount(), textures + engine::OverlayText::kMaxCached);
  // The oldest went first; the newest is still there.
  const auto before = text.rasterizations();
  drawAll(2 + 3 * static_cast<int>(engine::OverlayText::kMaxCached), 3 + 3 * static_cast<int>(engine::OverlayText::kMaxCached));
  EXPECT_EQ(text.rasterizations(), before);
  drawAll(0, 1);
  EXPECT_EQ(text.rasterizations(), before + 1);
}

}  // namespace
}  // namespace kelvora
