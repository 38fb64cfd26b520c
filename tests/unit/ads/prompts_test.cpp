// SPDX-License-Identifier: MIT
// The rating prompt (its chance, the two questions, "Rated", remind-later per scene and
// platform) and the revival popup (scores, stars, the countdown to the result scene), built
// from their resources in real scenes with a real popup manager.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ads/rate_popup.h"
#include "ads/revival_popup.h"
#include "core/common_config.h"
#include "core/game_config.h"
#include "core/scene_controller_base.h"
#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/prefs/player_prefs.h"
#include "engine/ui/kit.h"
#include "scenes/ads_resources.h"
#include "scenes/ui_resources.h"
#include "sdk/sdk_services.h"
#include "support/test_host.h"
#include "ui/popup_window_manager.h"

namespace kelvora::testing {
namespace {

// A scene with a canvas, a controller and its popup manager holding the two prompts.
void BuildPopupScene(engine::Scene&) {
  engine::Canvas& canvas = engine::UiKit::CreateCanvas("PopupCanvas");
  auto& controller = engine::GameObject::Create("Controller").AddComponent<SceneControllerBase>();
  auto& manager = engine::GameObject::Create("PopupWindowManager").AddComponent<PopupWindowManager>();
  manager.popupWindownParentTransform = &canvas.transform();
  manager.sceneController = &controller;
  manager.popupWindowTemplateList = {UITemplate::FromResource(kRatePopupResource),
                                     UITemplate::FromResource(kRevivalPopupResource)};
}

class PromptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.host().renderer().SetHeadlessSize(640, 1138));
    RegisterUiResources(host.host().resources());
    RegisterAdsResources(host.host().resources());
    sdk::SdkServices::Install(host.runtime());
    for (const char* name : {"SceneHome", "TamvoloGame", "SceneResult"}) {
      host.runtime().scenes().Register(name, BuildPopupScene);
    }
    Load("TamvoloGame");
  }
  void Load(const std::string& scene) {
    ASSERT_TRUE(host.runtime().scenes().LoadScene(scene));
    host.Frames(2);  // loaded, then the controller starts and initialises the manager
    manager = engine::FindObjectOfType<PopupWindowManager>();
    ASSERT_NE(manager, nullptr);
  }
  std::string ActiveScene() { return host.runtime().scenes().GetActiveScene().name(); }
  RatePopup& Rate() {
    RatePopup* p = manager->Get<RatePopup>();
    EXPECT_NE(p, nullptr);
    return *p;
  }
  RevivalPopup& Revival() {
    RevivalPopup* p = manager->Get<RevivalPopup>();
    EXPECT_NE(p, nullptr);
    return *p;
  }
  // Design events written so far, by id.
  std::vector<std::string> DesignEvents() {
    auto& analytics = sdk::SdkServices::Get().analytics();
    EXPECT_TRUE(analytics.Flush());
    std::vector<std::string> ids;
    std::ifstream in(analytics.path());
    for (std::string line; std::getline(in, line);) {
      auto j = nlohmann::json::parse(line, nullptr, false);
      if (j.is_object() && j.value("type", "") == "design") ids.push_back(j.value("event_id", ""));
    }
    return ids;
  }
  std::string Body(RatePopup& p) { return p.bodyText ? p.bodyText->text : ""; }

  TestHost host;
  PopupWindowManager* manager = nullptr;
};

// ---- the rating prompt ----

TEST_F(PromptsTest, RatingPromptOpensWithTheConfiguredChance) {
  struct Case {
    int probability;
    int minOpened, maxOpened;  // of 400 chances, seeded
  };
  // The draw is 0..99 and opens when the probability is at least the draw.
  const Case cases[] = {{-1, 0, 0}, {99, 400, 400}, {30, 95, 155}, {0, 1, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probability);
    CommonConfig::Instance()->PROBABILITY_SHOW_RATE_POPUP = c.probability;
    RatePopup& popup = Rate();
    popup.SetRandomSeed(11);
    int opened = 0;
    for (int i = 0; i < 400; ++i) {
      popup.RandomShow();
      if (popup.IsOpen) {
        ++opened;
        EXPECT_EQ(Body(popup), popup.enjoy);
        popup.Close();
      }
    }
    EXPECT_GE(opened, c.minOpened);
    EXPECT_LE(opened, c.maxOpened);
  }
}

TEST_F(PromptsTest, YesYesRatesOnceAndThePromptNeverOpensAgain) {
  CommonConfig::Instance()->PROBABILITY_SHOW_RATE_POPUP = 99;
  RatePopup& popup = Rate();
  popup.RandomShow();
  ASSERT_TRUE(popup.IsOpen);
  EXPECT_EQ(popup.titleText->text, RatePopup::kTitle);
  popup.okButton->onClick.Invoke();  // yes: enjoying it
  ASSERT_TRUE(popup.IsOpen);
  EXPECT_EQ(Body(popup), popup.like);
  popup.okButton->onClick.Invoke();  // yes: rate now
  EXPECT_FALSE(popup.IsOpen);
  EXPECT_EQ(engine::PlayerPrefs::GetInt(RatePopup::kRatedKey), 1);
  const auto& urls = engine::Application::State().openedUrls;
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls.back(), GameConfig::Instance()->GAME_URL);
  EXPECT_EQ(DesignEvents(), (std::vector<std::string>{"UserShowRate", "UserShowRate_LikeGame", "UserRatedGame"}));

  engine::LogCapture logs;
  for (int i = 0; i < 50; ++i) popup.RandomShow();
  EXPECT_FALSE(popup.IsOpen);
  EXPECT_EQ(logs.Count(" Is rate True"), 50);
}

TEST_F(PromptsTest, NoAndTheCornerCloseOnlyClose) {
  CommonConfig::Instance()->PROBABILITY_SHOW_RATE_POPUP = 99;
  RatePopup& popup = Rate();
  popup.RandomShow();
  popup.cancelButton->onClick.Invoke();  // not enjoying it
  EXPECT_FALSE(popup.IsOpen);
  popup.RandomShow();
  popup.xCloseButton->onClick.Invoke();
  EXPECT_FALSE(popup.IsOpen);
  EXPECT_EQ(engine::PlayerPrefs::GetInt(RatePopup::kRatedKey), 0);
  EXPECT_TRUE(engine::Application::State().openedUrls.empty());
  EXPECT_FALSE(engine::Application::isQuitting());
}

TEST_F(PromptsTest, RemindLaterQuitsOnlyOnTheHomeSceneOfAnAndroidDevice) {
  struct Case {
    const char* scene;
    bool android;
    bool quits;
  };
  const Case cases[] = {
      {"SceneHome", true, true},
      {"SceneHome", false, false},
      {"TamvoloGame", true, false},
      {"SceneResult", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scene) + (c.android ? " android" : " desktop"));
    Load(c.scene);
    engine::Application::State().quitRequested = false;
    RatePopup& popup = Rate();
    popup.isAndroid = c.android;
    popup.showLike();
    popup.cancelButton->onClick.Invoke();  // not now
    EXPECT_FALSE(popup.IsOpen);
    EXPECT_EQ(engine::Application::isQuitting(), c.quits);
    EXPECT_EQ(engine::PlayerPrefs::GetInt(RatePopup::kRatedKey), 0);
  }
  engine::Application::State().quitRequested = false;
}

TEST_F(PromptsTest, SetRateTextKeepsWhatIsNotGiven) {
  RatePopup& popup = Rate();
  const std::string like = popup.like;
  popup.SetRateText("Vui không?", std::nullopt, std::nullopt, "Có", std::nullopt);
  EXPECT_EQ(popup.enjoy, "Vui không?");
  EXPECT_EQ(popup.like, like);
  EXPECT_EQ(popup.yes, "Có");
  EXPECT_EQ(popup.no, "No");
  popup.showEnjoy();
  EXPECT_EQ(Body(popup), "Vui không?");
  // The yes button carries the replaced text.
  EXPECT_EQ(popup.okButton->gameObject().GetComponentInChildren<engine::Text>(true)->text, "Có");
}

// ---- the revival popup ----

TEST_F(PromptsTest, RevivalPopupShowsScoresAndStarsAndEmptiesItsTimer) {
  for (int stars = 0; stars <= 3; ++stars) {
    SCOPED_TRACE(stars);
    RevivalPopup& popup = Revival();
    popup.Show("song", 120 + stars, 900, stars, 1.0f);
    EXPECT_EQ(popup.currentScoreText->text, "Reach score: " + std::to_string(120 + stars));
    EXPECT_EQ(popup.bestScoreText->text, "Best score: 900");
    EXPECT_EQ(popup.star1->activeSelf(), stars > 0);
    EXPECT_EQ(popup.star2->activeSelf(), stars > 1);
    EXPECT_EQ(popup.star3->activeSelf(), stars > 2);
    EXPECT_FLOAT_EQ(popup.timeImage->fillAmount, 1);
    host.Seconds(2.5);
    EXPECT_NEAR(popup.timeRemain, 2.5, 0.05);
    EXPECT_NEAR(popup.timeImage->fillAmount, 0.5, 0.01);
    popup.OnWatchAds();  // leaves without a scene change for the next row
  }
  EXPECT_EQ(ActiveScene(), "TamvoloGame");
}

TEST_F(PromptsTest, RevivalCountdownRunningOutOpensTheResultScene) {
  SceneControllerBase::sceneHistories().clear();
  RevivalPopup& popup = Revival();
  popup.Show("song", 10, 20, 1, 1.0f);
  host.Seconds(4);
  EXPECT_TRUE(popup.IsOpen);
  EXPECT_EQ(ActiveScene(), "TamvoloGame");
  host.Seconds(4);
  EXPECT_EQ(ActiveScene(), "SceneResult");
  EXPECT_TRUE(SceneControllerBase::sceneHistories().empty()) << "not pushed on the scene history";
}

TEST_F(PromptsTest, RevivalCloseButtonLeavesAndWatchAdsStays) {
  {
    RevivalPopup& popup = Revival();
    int watched = 0;
    popup.onWatchAds = [&] { ++watched; };
    popup.Show("song", 10, 20, 1, 1.0f);
    host.Seconds(1);
    popup.watchAdsButton->onClick.Invoke();
    EXPECT_FALSE(popup.IsOpen);
    EXPECT_EQ(popup.timeRemain, 0);
    EXPECT_EQ(watched, 1);
    host.Seconds(8);
    EXPECT_EQ(ActiveScene(), "TamvoloGame") << "the stopped countdown leads nowhere";
    // Hiding every popup of the scene does not leave it for a popup that is closed.
    manager->HideAll();
    host.Frames(3);
    EXPECT_EQ(ActiveScene(), "TamvoloGame");
  }
  RevivalPopup& popup = Revival();
  popup.Show("song", 10, 20, 1, 1.0f);
  popup.closeButton->onClick.Invoke();
  host.Frames(3);
  EXPECT_EQ(ActiveScene(), "SceneResult");
}

}  // namespace
}  // namespace kelvora::testing
