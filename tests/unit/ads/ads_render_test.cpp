// SPDX-License-Identifier: MIT
// What AdsManager puts in the window, drawn headless: the banner it starts with and the card of
// a rewarded video it asks for, written as PNGs next to the build and checked where it matters.
#include <gtest/gtest.h>

#include "ads/ads_manager.h"
#include "engine/render/image.h"
#include "engine/render/renderer.h"
#include "sdk/sdk_services.h"
#include "support/result_assertions.h"
#include "support/test_host.h"
#include "support/result_assertions.h"

namespace kelvora::testing {
namespace {

engine::Color At(const engine::Image& image, float x, float y) {
  return image.GetPixel(static_cast<int>(x), image.height - 1 - static_cast<int>(y));
}
float Brightness(engine::Color c) { return (c.r + c.g + c.b) / 3; }

TEST(AdsRenderTest, BannerAtStartAndTheRewardedCard) {
  TestHost host;
  std::string error;
  auto settings = sdk::AdSimulatorSettings::Parse("always,length=5");
  ASSERT_TRUE(Succeeded(settings));
  sdk::SdkOptions options;
  options.ads = *settings;
  options.initializeNetworkB = false;  // the rewarded video comes from network A
  auto& sdks = sdk::SdkServices::Install(host.runtime(), options);
  AdsManager::Instance()->Init();
  host.Seconds(1);
  ASSERT_TRUE(sdks.networkA().bannerVisible());

  auto& renderer = host.host().renderer();
  const auto layout = sdk::AdCardLayout::For(engine::Screen::width(), engine::Screen::height());
  auto plain = renderer.CaptureFrame();
  ASSERT_TRUE(Succeeded(plain));
  EXPECT_TRUE(Succeeded(engine::SavePng(*plain, std::string(KELVORA_TEST_BINARY_DIR) + "/ads_banner.png")));
  EXPECT_GT(Brightness(At(*plain, layout.banner.x + layout.banner.width * 0.6f, layout.banner.height * 0.85f)), 0.9f);

  int outcomes = 0;
  AdsManager::Instance()->ShowRewardedAd([&] { ++outcomes; }, [&] { ++outcomes; });
  host.Seconds(2);
  ASSERT_TRUE(sdks.adSimulator().card());
  auto card = renderer.CaptureFrame();
  ASSERT_TRUE(Succeeded(card));
  EXPECT_TRUE(Succeeded(engine::SavePng(*card, std::string(KELVORA_TEST_BINARY_DIR) + "/ads_rewarded_card.png")));
  EXPECT_LT(Brightness(At(*card, layout.banner.x + layout.banner.width * 0.6f, layout.banner.height * 0.85f)), 0.2f)
      << "the card covers the banner";
  EXPECT_EQ(outcomes, 0);
  host.Seconds(6);
  EXPECT_EQ(outcomes, 1);
}

}  // namespace
}  // namespace kelvora::testing
