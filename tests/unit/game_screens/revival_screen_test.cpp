// SPDX-License-Identifier: MIT
// The revival screen: the way out only after its countdown, the revival by rewarded
// advertisement at once, a failed one that keeps the screen, and answers that come too late.
#include <gtest/gtest.h>

#include "ads/ads_manager.h"
#include "engine/ui/text.h"
#include "online/gs_log.h"
#include "ui/toast.h"
#include "unit/game_screens/screens_fixture.h"

namespace kelvora::screens_test {
namespace {

class RevivalScreenTest : public ScreensFixture {
 protected:
  // The state a lost ball leaves: the run over, the offer on screen.
  void LoseBall() {
    main->gameController->gameState = TMVGameController::GAME_OVER;
    main->ShowGameRevival();
  }
  bool ToastShows(const std::string& text) {
    for (engine::Text* t : engine::FindObjectsOfType<engine::Text>()) {
      if (t->gameObject().activeInHierarchy() && t->text == text) return true;
    }
    return false;
  }
};

TEST_F(RevivalScreenTest, TheExitButtonAppearsOnlyOnceTheThreeSecondCountdownHasRunOut) {
  LoseBall();
  ASSERT_TRUE(revival->isShown());
  EXPECT_EQ(revival->songNameText->text, main->LevelSongName());
  EXPECT_FALSE(revival->songNameText->text.empty());
  engine::Text& count = *revival->timeRemainText->text;
  EXPECT_EQ(count.text, "3");
  EXPECT_FALSE(revival->exitButton->activeSelf());
  host.Seconds(1.05);
  EXPECT_EQ(count.text, "2");
  host.Seconds(2.0);
  EXPECT_EQ(count.text, "0");
  EXPECT_FALSE(revival->exitButton->activeSelf());
  host.Seconds(1.1);
  EXPECT_TRUE(revival->exitButton->activeSelf());
  EXPECT_EQ(count.text, "0");  // not the step past zero
  // Waiting longer ends nothing: the player chooses.
  host.Seconds(5);
  EXPECT_TRUE(revival->isShown());
  EXPECT_FALSE(result->isShown());
  Press(revival->gameObject(), "ExitButton");
  EXPECT_FALSE(revival->isShown());
  EXPECT_TRUE(result->isShown());
}

TEST_F(RevivalScreenTest, ASecondOfferStartsItsCountdownAfreshWithTheExitHidden) {
  LoseBall();
  host.Seconds(4.5);
  ASSERT_TRUE(revival->exitButton->activeSelf());
  revival->Hide();
  LoseBall();
  EXPECT_FALSE(revival->exitButton->activeSelf());
  EXPECT_EQ(revival->timeRemainText->text->text, "3");
}

TEST_F(RevivalScreenTest, AFailedRewardedAdToastsAndKeepsTheScreenOpen) {
  // The simulator has no ads to give ("never").
  AdsManager::Instance()->Init();
  host.Seconds(3);
  LoseBall();
  Press(revival->gameObject(), "RevivalButton");  // works before the countdown ends
  host.Seconds(1);
  EXPECT_TRUE(revival->isShown());
  EXPECT_TRUE(ToastShows(TMVGameRevivalUI::kNoAdsToast));
  EXPECT_EQ(main->gameController->gameState, TMVGameController::GAME_OVER);
  EXPECT_EQ(main->gameController->revivalTime, 0);
}

class RevivalWithAdsTest : public RevivalScreenTest {
 protected:
  void SetUp() override { Build("always"); }
  // Asks for the ad and lets the simulated viewer watch it to the end.
  void WatchAd() {
    Press(revival->gameObject(), "RevivalButton");
    for (int i = 0; i < 60 * 20 && AdsManager::Instance()->isRewardPending(); ++i) host.Frames(1);
    ASSERT_FALSE(AdsManager::Instance()->isRewardPending());
  }
};

TEST_F(RevivalWithAdsTest, AWatchedAdRevivesTheRunBehindTheStartOverlay) {
  auto& revivalLog = static_cast<GSLogPlayerRevival&>(
      GSLogSystem::Instance()->AddLogController(std::make_unique<GSLogPlayerRevival>()));
  AdsManager::Instance()->Init();
  host.Seconds(3);
  main->mainUI->HideMainMenu();
  LoseBall();
  WatchAd();
  EXPECT_FALSE(revival->isShown());
  EXPECT_TRUE(main->mainUI->gameObject().activeSelf());
  EXPECT_EQ(main->gameController->gameState, TMVGameController::PREPARING);
  EXPECT_TRUE(main->gameController->isRevival);
  EXPECT_EQ(main->gameController->revivalTime, 1);
  EXPECT_FALSE(result->isShown());
  // Offline, the revival waits in the event-log queue with its number within the run.
  const auto queued = revivalLog.GetLogLocal();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].value("time", -1), 1);
}

TEST_F(RevivalWithAdsTest, AnAdThatEndsAfterThePlayerLeftDoesNotReviveARecordedRun) {
  AdsManager::Instance()->Init();
  host.Seconds(3);
  LoseBall();
  Press(revival->gameObject(), "RevivalButton");
  host.Seconds(4);
  revival->OnExit();  // the way out taken while the ad still plays
  ASSERT_TRUE(result->isShown());
  for (int i = 0; i < 60 * 20 && AdsManager::Instance()->isRewardPending(); ++i) host.Frames(1);
  EXPECT_EQ(main->gameController->gameState, TMVGameController::GAME_OVER);
  EXPECT_EQ(main->gameController->revivalTime, 0);
  EXPECT_TRUE(result->isShown());
  EXPECT_FALSE(main->mainUI->gameObject().activeSelf());
}

}  // namespace
}  // namespace kelvora::screens_test
