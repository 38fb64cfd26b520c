// SPDX-License-Identifier: MIT
// The result screen records a finished run once: coins by stars with their log, best score and
// stars, experience, analytics; and it guards the configured tables.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/game_config.h"
#include "engine/core/debug.h"
#include "platform/app_util.h"
#include "player/user_local_data.h"
#include "songs/songs_service.h"
#include "unit/game_screens/screens_fixture.h"

namespace kelvora::screens_test {
namespace {

class ResultScreenTest : public ScreensFixture {};

engine::GameObject& CoinBox(TMVGameResultUI& r) { return r.coinText->transform().parent()->gameObject(); }

TEST_F(ResultScreenTest, EachStarCountPaysItsCoinsAddsItsExperienceAndLogsTheCoins) {
  struct Case {
    int star;
    int coins;  // the built-in table: 1, 4, 9
  };
  const Case cases[] = {{0, 0}, {1, 1}, {2, 4}, {3, 9}};
  UserLocalData& user = *UserLocalData::Instance();
  GSLogPlayerCoin& coinLog = *GSLogSystem::Instance()->GetLogController<GSLogPlayerCoin>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.star);
    user.PlayerCoin(50);
    user.PlayerExp(7);
    const auto logsBefore = coinLog.GetLogLocal().size();
    result->Hide();
    result->Show(kSong, "Midnight Harbor", 90, c.star);
    EXPECT_TRUE(result->isShown());
    EXPECT_EQ(result->songNameText->text, "Midnight Harbor");
    EXPECT_EQ(result->scoreText->text, "90");
    EXPECT_EQ(result->star1->activeSelf(), c.star >= 1);
    EXPECT_EQ(result->star2->activeSelf(), c.star >= 2);
    EXPECT_EQ(result->star3->activeSelf(), c.star >= 3);
    EXPECT_EQ(user.PlayerCoin(), 50 + c.coins);
    EXPECT_EQ(user.PlayerExp(), 7 + c.star);
    EXPECT_EQ(CoinBox(*result).activeSelf(), c.star > 0);
    const auto logs = coinLog.GetLogLocal();  // offline: the entries wait on the device
    if (c.star == 0) {
      EXPECT_EQ(logs.size(), logsBefore);
      continue;
    }
    EXPECT_EQ(result->coinText->text, "+" + std::to_string(c.coins));
    ASSERT_EQ(logs.size(), logsBefore + 1);
    EXPECT_EQ(logs.back()["coin_before"], 50);
    EXPECT_EQ(logs.back()["coin_after"], 50 + c.coins);
    EXPECT_EQ(logs.back()["type"], GSLogPlayerCoin::LOG_GET_COIN);
    EXPECT_EQ(logs.back()["action"], std::string("Play ") + kSong);
  }
}

TEST_F(ResultScreenTest, TheBestShownIncludesThisRunAndKeepsAHigherStoredOne) {
  SongsService& songs = *SongsService::Instance();
  songs.saveHighScore(kSong, 120);
  result->Show(kSong, "", 90, 1);
  EXPECT_EQ(result->bestScoreText->text, "Best: 120");
  EXPECT_EQ(songs.getHighScore(kSong), 120);
  result->Hide();
  result->Show(kSong, "", 150, 2);
  EXPECT_EQ(result->bestScoreText->text, "Best: 150");
  EXPECT_EQ(songs.getHighScore(kSong), 150);
  EXPECT_EQ(songs.getHighScoreStar(kSong), 2);
  result->Hide();
  result->Show(kSong, "", 10, 0);  // a weaker run lowers neither
  EXPECT_EQ(songs.getHighScore(kSong), 150);
  EXPECT_EQ(songs.getHighScoreStar(kSong), 2);
}

TEST_F(ResultScreenTest, AnalyticsGetTheCoinsTheProgressionTheExperienceAndTheLevelDimension) {
  UserLocalData::Instance()->PlayerExp(0);
  result->Show(kSong, "", 321, 2);
  const int exp = UserLocalData::Instance()->PlayerExp();
  ASSERT_EQ(exp, 2);
  bool resource = false, progression = false, userExp = false;
  std::string dimension;
  for (const auto& e : AnalyticsEvents()) {
    if (e.contains("custom_01")) dimension = e["custom_01"];
    const std::string type = e.value("type", "");
    if (type == "resource") {
      resource = true;
      EXPECT_EQ(e.value("flow", ""), "source");
      EXPECT_EQ(e.value("currency", ""), "Coin");
      EXPECT_EQ(e.value("amount", 0.0), 4);
      EXPECT_EQ(e.value("item_type", ""), "BonusCoin");
      EXPECT_EQ(e.value("item_id", ""), "GameEnd4");
    } else if (type == "progression") {
      progression = true;
      EXPECT_EQ(e.value("status", ""), "complete");
      EXPECT_EQ(e.value("progression01", ""), kSong);
      EXPECT_EQ(e.value("score", 0), 321);
    } else if (type == "design" && e.value("event_id", "") == "UserEXP") {
      userExp = true;
      EXPECT_EQ(e.value("value", 0.0), exp);
    }
  }
  EXPECT_TRUE(resource);
  EXPECT_TRUE(progression);
  EXPECT_TRUE(userExp);
  EXPECT_EQ(dimension, "Level_" + std::to_string(TMVGameResultUI::ChangeLaneLevelOf(exp)));
  EXPECT_EQ(services->analytics().customDimension01(), dimension);
}

TEST_F(ResultScreenTest, TheLevelIsTheFirstRowHoldingTheExperienceAndMinusOneOutsideEveryRow) {
  GameConfig& config = *GameConfig::Instance();
  config.tmv_change_lane_config = {{.exp_from = 0, .exp_to = 10}, {.exp_from = 5, .exp_to = 20},
                                   {.exp_from = 20, .exp_to = 30}};
  EXPECT_EQ(TMVGameResultUI::ChangeLaneLevelOf(0), 0);
  EXPECT_EQ(TMVGameResultUI::ChangeLaneLevelOf(7), 0);  // both hold it: the first wins
  EXPECT_EQ(TMVGameResultUI::ChangeLaneLevelOf(10), 1);
  EXPECT_EQ(TMVGameResultUI::ChangeLaneLevelOf(29), 2);
  EXPECT_EQ(TMVGameResultUI::ChangeLaneLevelOf(30), -1);
  EXPECT_EQ(TMVGameResultUI::ChangeLaneLevelOf(-1), -1);
}

TEST_F(ResultScreenTest, AShortRemoteCoinTablePaysNothingForTheMissingStarInsteadOfReadingPastIt) {
  GameConfig::Instance()->NUMBER_COIN_PER_STAR_ARR = {2, 5};
  UserLocalData::Instance()->PlayerCoin(10);
  result->Show(kSong, "", 100, 3);
  EXPECT_EQ(UserLocalData::Instance()->PlayerCoin(), 10);
  EXPECT_EQ(result->coinText->text, "+0");
  result->Hide();
  result->Show(kSong, "", 100, 2);
  EXPECT_EQ(UserLocalData::Instance()->PlayerCoin(), 15);
}

TEST_F(ResultScreenTest, TheRunEndsOnceEvenWhenTheEndIsAskedForAgain) {
  UserLocalData::Instance()->PlayerCoin(0);
  main->gameController->currentStar = 3;
  main->ShowGameOver();
  main->ShowGameOver();
  EXPECT_TRUE(result->isShown());
  EXPECT_FALSE(main->gameUI->gameObject().activeSelf());
  EXPECT_FALSE(main->mainUI->gameObject().activeSelf());
  EXPECT_EQ(UserLocalData::Instance()->PlayerCoin(), 9);
}

TEST_F(ResultScreenTest, ReplayBringsBackTheOverlayAndDisplayWithAFreshRun) {
  main->gameController->score = 77;
  main->gameController->currentStar = 2;
  main->gameController->gameState = TMVGameController::GAME_OVER;
  main->ShowGameOver();
  Press(result->gameObject(), "ReplayButton");
  EXPECT_FALSE(result->isShown());
  EXPECT_TRUE(main->mainUI->gameObject().activeSelf());
  EXPECT_TRUE(main->gameUI->gameObject().activeSelf());
  EXPECT_EQ(main->gameController->gameState, TMVGameController::PREPARING);
  EXPECT_EQ(main->gameController->score, 0);
  EXPECT_EQ(main->gameController->currentStar, 0);
  EXPECT_EQ(main->gameUI->scoreText->text, "0");
}

}  // namespace
}  // namespace kelvora::screens_test

namespace kelvora::screens_test {
namespace {

// The result screen is where a run is shared: its button captures the screen and shares it
// with the game's text.
TEST_F(ResultScreenTest, TheShareButtonSharesTheCaptureWithTheGamesText) {
  result->Show(kSong, "Midnight Harbor", 90, 2);
  host.Frames(2);
  engine::LogCapture log;
  Press(result->gameObject(), "ShareButton");
  host.Seconds(0.7);
  EXPECT_EQ(log.Count(GameConfig::Instance()->SHARE_TEXT), 1);
  EXPECT_TRUE(std::filesystem::exists(host.dataDir() + "/" + AppUtil::IMAGE_FILE_NAME_SHARE));
}

}  // namespace
}  // namespace kelvora::screens_test
