// SPDX-License-Identifier: MIT
// Labels: preferred size and line breaking, the texture cache (no new
// rasterisation unless the look changes), and Vietnamese letters on screen.
#include <gtest/gtest.h>

#include <string>

#include "engine/render/renderer.h"
#include "engine/ui/text.h"
#include "unit/ui/ui_fixture.h"
#include "support/result_assertions.h"

namespace kelvora::ui_test {
namespace {

class TextTest : public UiTest {
 protected:
  engine::Text& MakeLabel(const std::string& s, float w = 300, float h = 200) {
    auto& canvas = MakeCanvas();
    auto& rt = MakeRect(&canvas.transform(), 100, 100, w, h);
    auto& t = rt.gameObject().AddComponent<engine::Text>();
    t.text = s;
    t.fontSize = 24;
    return t;
  }
};

TEST_F(TextTest, PreferredSizeAndWrapping) {
  auto& t = MakeLabel("Đêm trăng sân bóng rổ dưới ánh đèn vàng");
  const float oneLine = t.preferredWidth();
  EXPECT_GT(oneLine, 300) << "wider than its box, so it wraps";
  const auto lines = t.WrapLines(300);
  ASSERT_GE(lines.size(), 2u);
  std::string joined;
  for (const auto& l : lines) {
    joined += (joined.empty() ? "" : " ") + l;
  }
  EXPECT_EQ(joined, t.text) << "breaks only at spaces here, losing no word";
  for (const auto& l : lines) {
    t.text = l;
    EXPECT_LE(t.preferredWidth(), 300.5f) << l;
  }
  t.text = "Đêm trăng sân bóng rổ dưới ánh đèn vàng";
  EXPECT_NEAR(t.preferredHeight(), lines.size() * t.lineHeight(), 1e-3f);
  EXPECT_GT(t.lineHeight(), 24);
  // Without wrapping the text stays on one line.
  t.horizontalOverflow = engine::HorizontalWrapMode::Overflow;
  EXPECT_NEAR(t.preferredHeight(), t.lineHeight(), 1e-3f);

  // Line breaks, and a word longer than the line broken between letters.
  t.text = "một\nhai\n\nba";
  EXPECT_EQ(t.WrapLines(0), (std::vector<std::string>{"một", "hai", "", "ba"}));
  t.text = "ĐượcĐượcĐượcĐượcĐượcĐược";
  const auto broken = t.WrapLines(120);
  ASSERT_GE(broken.size(), 2u);
  std::string whole;
  for (const auto& l : broken) whole += l;
  EXPECT_EQ(whole, t.text);
  t.text = "";
  EXPECT_EQ(t.preferredWidth(), 0);
  EXPECT_EQ(t.preferredHeight(), 0);
}

TEST_F(TextTest, LongerTextIsWiderAndBoldIsWiderStill) {
  auto& t = MakeLabel("Hát");
  const float a = t.preferredWidth();
  t.text = "Hát hay";
  const float b = t.preferredWidth();
  t.fontStyle = engine::FontStyle::Bold;
  const float c = t.preferredWidth();
  t.fontSize = 48;
  const float d = t.preferredWidth();
  EXPECT_GT(a, 0);
  EXPECT_GT(b, a);
  EXPECT_GT(c, b);
  EXPECT_NEAR(d, 2 * c, 0.1f * c);
}

TEST_F(TextTest, RasterisesOnlyWhenItsLookChanges) {
  auto& t = MakeLabel("Điểm: 100");
  auto& renderer = host.host().renderer();
  ASSERT_TRUE(Succeeded(renderer.CaptureFrame()));
  EXPECT_EQ(t.rasterizationCount(), 1);
  // Colour, position and repeated frames change nothing.
  t.color = engine::Color(1, 0, 0, 0.5f);
  t.rectTransform().anchoredPosition.x += 13;
  ASSERT_TRUE(Succeeded(renderer.CaptureFrame()));
  ASSERT_TRUE(Succeeded(renderer.CaptureFrame()));
  EXPECT_EQ(t.rasterizationCount(), 1);
  t.text = "Điểm: 200";
  ASSERT_TRUE(Succeeded(renderer.CaptureFrame()));
  EXPECT_EQ(t.rasterizationCount(), 2);
  t.fontSize = 30;
  ASSERT_TRUE(Succeeded(renderer.CaptureFrame()));
  EXPECT_EQ(t.rasterizationCount(), 3);
  // A narrower box re-wraps only when it changes the wrap width.
  t.rectTransform().sizeDelta.x = 250;
  ASSERT_TRUE(Succeeded(renderer.CaptureFrame()));
  EXPECT_EQ(t.rasterizationCount(), 4);
  EXPECT_EQ(engine::UiSystem::Get().labelRasterizations(), 4u);
}

TEST_F(TextTest, VietnameseLettersReachTheScreen) {
  auto& t = MakeLabel("Ấ Ở Ữ", 400, 100);
  t.fontSize = 60;
  t.color = engine::Color::white();
  auto frame = host.host().renderer().CaptureFrame();
  ASSERT_TRUE(Succeeded(frame));
  // Count bright pixels in the label's box (rows count from the top), and
  // those of the accents above the capitals' cap height.
  int lit = 0, accents = 0;
  for (int y = 1000 - 200; y < 1000 - 100; ++y) {
    for (int x = 100; x < 500; ++x) {
      if (frame->GetPixel(x, y).r > 0.6f) {
        ++lit;
        if (y < 1000 - 200 + 22) ++accents;
      }
    }
  }
  EXPECT_GT(lit, 300);
  EXPECT_GT(accents, 10) << "the marks above the capitals are drawn";
}

}  // namespace
}  // namespace kelvora::ui_test
