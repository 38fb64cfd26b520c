// SPDX-License-Identifier: MIT
// The ad simulator's settings: the flag form, presets, JSON, and refusals.
#include <gtest/gtest.h>

#include "sdk/ads/ad_simulator_settings.h"
#include "support/result_assertions.h"

namespace kelvora::sdk {
namespace {

TEST(AdSimulatorSettings, FlagFormAppliesPresetsAndKeysLeftToRight) {
  auto s = AdSimulatorSettings::Parse("fill=1,delay=0.5,watch=1");
  ASSERT_TRUE(Succeeded(s));
  EXPECT_EQ(s->bannerFill, 1);
  EXPECT_EQ(s->rewardedFill, 1);
  EXPECT_EQ(s->loadDelayMin, 0.5);
  EXPECT_EQ(s->loadDelayMax, 0.5);
  EXPECT_EQ(s->watchWeight, 1);
  EXPECT_EQ(s->closeEarlyWeight, 0) << "given weights make up the whole mix";
  EXPECT_EQ(s->failWeight, 0);
  EXPECT_EQ(s->adLength, AdSimulatorSettings{}.adLength) << "untouched keys keep the default";
  s = AdSimulatorSettings::Parse("watch=3,close=1");
  ASSERT_TRUE(Succeeded(s));
  EXPECT_EQ(s->failWeight, 0);
  EXPECT_EQ(s->closeEarlyWeight, 1);

  s = AdSimulatorSettings::Parse("seed=9, close-early ,rewarded=0.25,viewer=player");
  ASSERT_TRUE(Succeeded(s));
  EXPECT_EQ(s->seed, 9u) << "a preset keeps the seed";
  EXPECT_EQ(s->watchWeight, 0);
  EXPECT_EQ(s->closeEarlyWeight, 1);
  EXPECT_EQ(s->interstitialFill, 1);
  EXPECT_EQ(s->rewardedFill, 0.25);
  EXPECT_FALSE(s->simulatedViewer);

  EXPECT_EQ(AdSimulatorSettings::Parse("never")->Fill(AdFormat::Banner), 0);
  EXPECT_EQ(*AdSimulatorSettings::Parse("realistic"), AdSimulatorSettings::Realistic());
  // The logged form reads back as the same settings.
  EXPECT_EQ(*AdSimulatorSettings::Parse(s->ToString()), *s);
}

TEST(AdSimulatorSettings, BadInputIsRefusedWithAReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "empty"},
      {"sometimes", "unknown preset"},
      {"fill=2", "between 0 and 1"},
      {"fill=-0.1", "between 0 and 1"},
      {"fill=abc", "needs a number"},
      {"colour=red", "unknown key"},
      {"delay_min=3,delay_max=1", "must not exceed"},
      {"delay=61", "between 0 and 60"},
      {"watch=0,close=0,fail=0", "positive"},
      {"watch=0", "positive"},
      {"watch=-1", "negative"},
      {"length=0", "length"},
      {"fill=nan", "finite"},
      {"viewer=robot", "auto or player"},
      {"seed=1.5", "whole number"},
  };
  for (const auto& [text, reason] : cases) {
    const auto s = AdSimulatorSettings::Parse(text);
    ASSERT_FALSE(s.ok()) << text;
    EXPECT_NE(s.error().message.find(reason), std::string::npos) << text << ": " << s.error().message;
  }
}

TEST(AdSimulatorSettings, JsonUsesTheSameKeys) {
  auto s = AdSimulatorSettings::FromJson(
      nlohmann::json{{"preset", "always"}, {"delay", 0.1}, {"interstitial", 0.5}, {"viewer", "player"}});
  ASSERT_TRUE(Succeeded(s));
  EXPECT_EQ(s->rewardedFill, 1);
  EXPECT_EQ(s->interstitialFill, 0.5);
  EXPECT_EQ(s->loadDelayMax, 0.1);
  EXPECT_FALSE(s->simulatedViewer);
  EXPECT_FALSE(AdSimulatorSettings::FromJson(nlohmann::json{{"fill", "1"}}));
  EXPECT_FALSE(AdSimulatorSettings::FromJson(nlohmann::json{{"unknown", 1}}));
  EXPECT_FALSE(AdSimulatorSettings::FromJson(nlohmann::json::array()));
}

}  // namespace
}  // namespace kelvora::sdk
