// SPDX-License-Identifier: MIT
// The ad card and the banner as drawn headless: written as PNGs next to the
// build for a look, and checked at the points that matter.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/image.h"
#include "engine/render/renderer.h"
#include "sdk_fixture.h"
#include "support/result_assertions.h"

namespace kelvora::testing {
namespace {

// Colour at a screen point (bottom-left origin).
engine::Color At(const engine::Image& image, float x, float y) {
  return image.GetPixel(static_cast<int>(x), image.height - 1 - static_cast<int>(y));
}
float Brightness(engine::Color c) { return (c.r + c.g + c.b) / 3; }

// Pixels of `rect` that pass `test`, or, with `other`, that differ from `other`'s.
template <class Test>
int CountIn(const engine::Image& image, const engine::Rect& rect, Test test, const engine::Image* other = nullptr) {
  int n = 0;
  for (int y = static_cast<int>(rect.y); y < static_cast<int>(rect.yMax()); ++y) {
    for (int x = static_cast<int>(rect.x); x < static_cast<int>(rect.xMax()); ++x) {
      const engine::Color c = At(image, x, y);
      if (other) {
        const engine::Color o = At(*other, x, y);
        n += std::abs(Brightness(c) - Brightness(o)) > 0.3f;
      } else {
        n += test(c);
      }
    }
  }
  return n;
}

class AdCardRenderTest : public SdkFixture {};

TEST_F(AdCardRenderTest, BannerStripAndRewardedCard) {
  Install("always,length=5");
  auto banner = sdk().networkA().CreateBanner("banner-unit", sdk::AdSize::Banner(), sdk::AdPosition::Bottom);
  banner->LoadAd(sdk::AdRequest{});
  auto& video = sdk().networkA().rewardBasedVideo();
  video.LoadAd(sdk::AdRequest{}, "reward-unit");
  host().Seconds(1);
  ASSERT_TRUE(sdk().networkA().bannerVisible());
  auto& renderer = host().host().renderer();
  const auto layout = sdk::AdCardLayout::For(engine::Screen::width(), engine::Screen::height());

  auto plain = renderer.CaptureFrame();
  ASSERT_TRUE(Succeeded(plain));
  EXPECT_TRUE(Succeeded(engine::SavePng(*plain, std::string(KELVORA_TEST_BINARY_DIR) + "/sdk_banner.png")));
  // The banner's light body at the bottom; the screen above it untouched.
  EXPECT_GT(Brightness(At(*plain, layout.banner.x + layout.banner.width * 0.6f, layout.banner.height * 0.85f)), 0.9f);
  EXPECT_LT(Brightness(At(*plain, 360, 640)), 0.5f);

  video.Show();
  host().Seconds(2);  // the countdown is under way
  ASSERT_TRUE(sdk().adSimulator().card());
  auto card = renderer.CaptureFrame();
  ASSERT_TRUE(Succeeded(card));
  EXPECT_TRUE(Succeeded(engine::SavePng(*card, std::string(KELVORA_TEST_BINARY_DIR) + "/sdk_rewarded_card.png")));
  // Dark all round the panel, the banner covered.
  EXPECT_LT(Brightness(At(*card, 10, 300)), 0.1f);
  EXPECT_LT(Brightness(At(*card, layout.banner.x + layout.banner.width * 0.6f, layout.banner.height * 0.85f)), 0.2f);
  // Network A's blue header band (above its name), with the name in white on its left half.
  const engine::Color header = At(*card, layout.header.x + layout.header.width / 2, layout.header.yMax() - 6);
  EXPECT_GT(header.b, header.r + 0.3f);
  const engine::Rect nameArea{layout.header.x, layout.header.y, layout.header.width / 2, layout.header.height};
  EXPECT_GT(CountIn(*card, nameArea, [](engine::Color c) { return Brightness(c) > 0.9f; }), 300) << "the name";
  // The close button, light, away from its cross; the cross dark in its middle.
  EXPECT_GT(Brightness(At(*card, layout.closeCentre.x, layout.closeCentre.y + layout.closeRadius * 0.8f)), 0.6f);
  const float arm = layout.closeRadius * 0.5f;
  const engine::Rect cross{layout.closeCentre.x - arm, layout.closeCentre.y - arm, 2 * arm, 2 * arm};
  EXPECT_GT(CountIn(*card, cross, [](engine::Color c) { return Brightness(c) < 0.3f; }), 60) << "the cross";
  // The countdown bar: filled at its start, emptied past 2/5 of the way from its end.
  const float barY = layout.countdownTrack.y + layout.countdownTrack.height / 2;
  const engine::Color barStart = At(*card, layout.countdownTrack.x + 20, barY);
  const engine::Color barEnd = At(*card, layout.countdownTrack.xMax() - 20, barY);
  EXPECT_GT(barStart.b, 0.6f);
  EXPECT_LT(barEnd.b, 0.5f);

  // The seconds left in the pie: white digits, another number a second later, none once run out.
  const float r = layout.countdownRadius * 0.6f;
  const engine::Rect digits{layout.countdownCentre.x - r, layout.countdownCentre.y - r, 2 * r, 2 * r};
  auto white = [](engine::Color c) { return Brightness(c) > 0.8f; };
  EXPECT_GT(CountIn(*card, digits, white), 40);
  host().Seconds(1);
  auto later = renderer.CaptureFrame();
  ASSERT_TRUE(Succeeded(later));
  EXPECT_GT(CountIn(*later, digits, white), 40);
  EXPECT_GT(CountIn(*later, digits, [&](engine::Color) { return false; }, &*card), 40) << "the number changed";
  host().Seconds(2.5);
  ASSERT_TRUE(sdk().adSimulator().card()->completed);
  auto done = renderer.CaptureFrame();
  ASSERT_TRUE(Succeeded(done));
  EXPECT_EQ(CountIn(*done, digits, white), 0);
  EXPECT_GT(Brightness(At(*done, layout.closeCentre.x, layout.closeCentre.y + layout.closeRadius * 0.8f)), 0.95f)
      << "the close button lights up";
}

}  // namespace
}  // namespace kelvora::testing
