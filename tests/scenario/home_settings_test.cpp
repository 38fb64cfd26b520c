// SPDX-License-Identifier: MIT
// The settings screen on virtual time: the offset steps within its bounds, a calibration with
// taps 40 ms behind the clicks suggests 40 ms and Apply stores it, the back key closes the
// calibration and then the screen, and the language switches the screen's texts.
#include <gtest/gtest.h>

#include "core/game_config.h"
#include "engine/ui/kit.h"
#include "player/user_local_data.h"
#include "scenes/home_settings_screen.h"
#include "support/test_host.h"

namespace kelvora {
namespace {

class HomeSettingsTest : public ::testing::Test {
 protected:
  // 5 ms frames: a tap lands on the millisecond it was scripted for.
  HomeSettingsTest() : host({.fps = 200, .language = "English"}) {
    engine::Canvas& canvas = engine::UiKit::CreateCanvas("Canvas");
    engine::RectTransform& header = engine::UiKit::CreateRect("Header", &canvas.transform());
    settings = &BuildHomeSettings(header, {-20, 0}, canvas.transform());
    host.Frames(2);
  }
  UserLocalData& user() { return *UserLocalData::Instance(); }

  testing::TestHost host;
  HomeSettings* settings = nullptr;
};

TEST_F(HomeSettingsTest, OffsetStepsStayWithinBounds) {
  settings->Open();
  EXPECT_TRUE(settings->isOpen());
  EXPECT_EQ(settings->offsetText->text, "+0 ms");
  settings->StepOffset(HomeSettings::kOffsetStepMs);
  settings->StepOffset(HomeSettings::kOffsetStepMs);
  EXPECT_EQ(user().AudioOffsetMs(), 10);
  EXPECT_EQ(settings->offsetText->text, "+10 ms");
  for (int i = 0; i < 100; ++i) settings->StepOffset(-HomeSettings::kOffsetStepMs);
  EXPECT_EQ(user().AudioOffsetMs(), UserLocalData::kAudioOffsetMinMs);
  EXPECT_EQ(settings->offsetText->text, "-300 ms");
}

TEST_F(HomeSettingsTest, TapsFortyMillisecondsLateSuggestFortyAndApplyStoresIt) {
  settings->Open();
  settings->StartCalibration();
  ASSERT_TRUE(settings->calibrating());
  ASSERT_TRUE(settings->clicks->isPlaying());
  // The null device of a test knows no delay: the configured one is what the game expects.
  const double expected = GameConfig::Instance()->GetDelayMusicTime();
  for (int k = 0; k < OffsetCalibration::kTapsWanted; ++k) {
    const double tapAt = HomeSettings::kFirstClick + k * HomeSettings::kClickInterval + expected + 0.040;
    // A scripted key is seen in the next 5 ms frame (half a frame of slack for rounding).
    while (settings->clicks->time() + 0.005 < tapAt - 0.0025) host.Frames(1);
    host.Key("space");
    host.Frames(1);
  }
  ASSERT_TRUE(settings->suggestion());
  EXPECT_NEAR(*settings->suggestion(), 40, 3);
  EXPECT_FALSE(settings->clicks->isPlaying());
  EXPECT_TRUE(settings->applyButton->activeSelf());
  settings->ApplyCalibration();
  EXPECT_EQ(user().AudioOffsetMs(), *settings->suggestion());
  EXPECT_FALSE(settings->calibrating());
  EXPECT_EQ(settings->offsetText->text, "+" + std::to_string(user().AudioOffsetMs()) + " ms");
}

TEST_F(HomeSettingsTest, BackKeyClosesTheCalibrationThenTheScreen) {
  EXPECT_FALSE(settings->Back());  // nothing open
  settings->Open();
  settings->StartCalibration();
  EXPECT_TRUE(settings->Back());
  EXPECT_FALSE(settings->calibrating());
  EXPECT_FALSE(settings->clicks->isPlaying());
  EXPECT_TRUE(settings->isOpen());
  EXPECT_TRUE(settings->Back());
  EXPECT_FALSE(settings->isOpen());
}

TEST_F(HomeSettingsTest, LanguageSwitchesAndIsKept) {
  settings->Open();
  EXPECT_EQ(settings->languageText->text, "English");
  settings->ToggleLanguage();
  EXPECT_EQ(user().PlayerLanguage(), "Vietnamese");
  EXPECT_EQ(GameConfig::Instance()->countryCode, "Vietnamese");
  settings->Open();
  EXPECT_EQ(settings->languageText->text, "Tiếng Việt");
  settings->ToggleLanguage();
  EXPECT_EQ(user().PlayerLanguage(), "English");
}

}  // namespace
}  // namespace kelvora
