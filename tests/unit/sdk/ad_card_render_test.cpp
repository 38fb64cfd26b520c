// SPDX-License-Identifier: MIT
// The ad card and the banner as drawn headless: written as PNGs next to the
// build for a look, and checked at the points that matter.
#include <gtest/gtest.h>

#include "engine/render/image.h"
#include "engine/render/renderer.h"
#include "sdk_fixture.h"

namespace kelvora::testing {
namespace {

// Colour at a screen point (bottom-left origin).
engine::Color At(const engine::Image& image, float x, float y) {
  return image.GetPixel(static_cast<int>(x), image.height - 1 - static_cast<int>(y));
}
float Brightness(engine::Color c) { return (c.r + c.g + c.b) / 3; }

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

  std::string error;
  auto plain = renderer.CaptureFrame(&error);
  ASSERT_TRUE(plain) << error;
  EXPECT_TRUE(engine::SavePng(*plain, std::string(KELVORA_TEST_BINARY_DIR) + "/sdk_banner.png", &error)) << error;
  // The banner's light body at the bottom; the screen above it untouched.
  EXPECT_GT(Brightness(At(*plain, layout.banner.x + layout.banner.width * 0.6f, layout.banner.height * 0.85f)), 0.9f);
  EXPECT_LT(Brightness(At(*plain, 360, 640)), 0.5f);

  video.Show();
  host().Seconds(2);  // the countdown is under way
  ASSERT_TRUE(sdk().adSimulator().card());
  auto card = renderer.CaptureFrame(&error);
  ASSERT_TRUE(card) << error;
  EXPECT_TRUE(engine::SavePng(*card, std::string(KELVORA_TEST_BINARY_DIR) + "/sdk_rewarded_card.png", &error))
      << error;
  // Dark all round the panel, the banner covered.
  EXPECT_LT(Brightness(At(*card, 10, 300)), 0.1f);
  EXPECT_LT(Brightness(At(*card, layout.banner.x + layout.banner.width * 0.6f, layout.banner.height * 0.85f)), 0.2f);
  // Network A's blue header band.
  const engine::Color header =
      At(*card, layout.header.x + layout.header.width / 2, layout.header.y + layout.header.height / 2);
  EXPECT_GT(header.b, header.r + 0.3f);
  // The close button, light, away from its cross.
  EXPECT_GT(Brightness(At(*card, layout.closeCentre.x, layout.closeCentre.y + layout.closeRadius * 0.8f)), 0.6f);
  // The countdown bar: filled at its start, emptied past 2/5 of the way from its end.
  const float barY = layout.countdownTrack.y + layout.countdownTrack.height / 2;
  const engine::Color barStart = At(*card, layout.countdownTrack.x + 20, barY);
  const engine::Color barEnd = At(*card, layout.countdownTrack.xMax() - 20, barY);
  EXPECT_GT(barStart.b, 0.6f);
  EXPECT_LT(barEnd.b, 0.5f);
}

}  // namespace
}  // namespace kelvora::testing
