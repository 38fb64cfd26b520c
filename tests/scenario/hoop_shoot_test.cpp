// SPDX-License-Identifier: MIT
// The hoop-shooting scene played headless: time and score games, clean and
// rim shots through the real hoop, level-ups, the special ball and the finger.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/prefs/player_prefs.h"
#include "engine/ui/canvas.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "hoop/auto_shoot.h"
#include "hoop/ball_pooling.h"
#include "hoop/game_manager.h"
#include "hoop/hoop.h"
#include "hoop/trigger_game_over.h"
#include "scenes/hoop_shoot.h"
#include "support/test_host.h"

namespace kelvora {
namespace {

using engine::GameObject;
using engine::Vector3;

class HoopShootScene : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterHoopShootScene(host.runtime().scenes());
    ASSERT_TRUE(host.runtime().scenes().LoadScene(kHoopShootSceneName));
    host.Frames(3);
    game = GameManager::instance.get();
    hoop = Hoop::instance.get();
    shooter = engine::FindObjectOfType<AutoShoot>();
    stand = GameObject::Find("HoopStand");
    ASSERT_TRUE(game && hoop && shooter && stand);
    scoreToken = Hoop::OnScore.Add([this](int p) { points.push_back(p); });
    missToken = TriggerGameOver::OnBallMissed.Add([this] { ++misses; });
  }
  void TearDown() override {
    Hoop::OnScore.Remove(scoreToken);
    TriggerGameOver::OnBallMissed.Remove(missToken);
  }

  // Taps a button where it is drawn on screen.
  void TapButton(const std::string& name) {
    for (engine::Canvas* canvas : engine::FindObjectsOfType<engine::Canvas>()) {
      for (const engine::UiDrawItem& item : canvas->BuildDrawList()) {
        GameObject& go = item.graphic->gameObject();
        if (go.name != name || !go.GetComponent<engine::Button>() || !go.activeInHierarchy()) continue;
        const engine::Vector2 centre =
            item.toScreen.Apply({item.rect.x + item.rect.width / 2, item.rect.y + item.rect.height / 2});
        host.Tap(centre.x, centre.y);
        host.Frames(3);
        return;
      }
    }
    FAIL() << "no button " << name << " on screen";
  }

  // Plays the player: keeps the hoop under the ball that is flying at it.
  void FollowBalls(double seconds) {
    const int frames = static_cast<int>(std::lround(seconds * 60));
    for (int i = 0; i < frames; ++i) {
      GameObject* target = nullptr;
      for (auto* body : engine::FindObjectsOfType<engine::Rigidbody>()) {
        if (body->isKinematic() || body->velocity().z <= 0.5f) continue;
        if (!target || body->transform().position().z > target->transform().position().z) {
          target = &body->gameObject();
        }
      }
      if (target) {
        Vector3 p = stand->transform().position();
        p.x = target->transform().position().x;
        stand->transform().SetPosition(p);
      }
      host.Frames(1);
    }
  }

  GameObject& TakeBall(const std::string& tag) {
    GameObject* ball = BallPooling::instance->GetBall(tag);
    EXPECT_NE(ball, nullptr);
    return *ball;
  }
  // Lets a ball fall from `where`, still, as the shooter would release it.
  void Drop(GameObject& ball, Vector3 where) {
    ball.transform().SetPosition(where);
    ball.SetActive(true);
    for (auto* c : ball.GetComponents<engine::Collider>()) c->isTrigger = false;
    auto* body = ball.GetComponent<engine::Rigidbody>();
    body->SetIsKinematic(false);
    body->SetVelocity({});
    body->SetAngularVelocity({});
  }
  // Steps until the hoop has scored `count` times (at most two seconds); the
  // floating text is still up at that moment.
  void WaitForPoints(std::size_t count) {
    for (int i = 0; i < 120 && points.size() < count; ++i) host.Frames(1);
  }
  std::string FloatingText() const { return hoop->floTxtText ? hoop->floTxtText->text : "(none)"; }
  Vector3 RingCentre() const { return GameObject::Find("HoopRing")->transform().position(); }
  // A game whose shooter has nowhere to shoot from, so only the test's balls play.
  void StartQuietGame(const std::string& mode) {
    shooter->spawnPoints.clear();
    game->startGame(mode);
    host.Frames(2);
  }

  testing::TestHost host;
  GameManager* game = nullptr;
  Hoop* hoop = nullptr;
  AutoShoot* shooter = nullptr;
  GameObject* stand = nullptr;
  std::vector<int> points;
  int misses = 0;
  ClassEvent<int>::Token scoreToken = 0;
  ClassEvent<>::Token missToken = 0;
};

TEST_F(HoopShootScene, StartsInTheStartMenuWithTheStoredBest) {
  EXPECT_TRUE(GameManager::inStartMenu);
  EXPECT_TRUE(game->StartMenu->activeSelf());
  EXPECT_TRUE(game->MAINCanvas->activeSelf());
  EXPECT_FALSE(game->HUDCanvas->activeSelf());
  EXPECT_FALSE(game->GameOverMenu->activeSelf());
  EXPECT_EQ(game->BestScore->text, "BEST: 0");
  host.Seconds(3);
  EXPECT_EQ(shooter->shotCount(), 0) << "no shots before a game starts";
}

TEST_F(HoopShootScene, TimeGameOfSixtySecondsEndsAtZeroAndStoresANewBest) {
  engine::PlayerPrefs::SetInt(GameManager::kBestScoreKey, 3);
  TapButton("TimeGameButton");
  ASSERT_FALSE(GameManager::inStartMenu);
  EXPECT_EQ(game->gameTypeModus, GameType::TimeMode);
  EXPECT_TRUE(game->HUDCanvas->activeSelf());
  EXPECT_FALSE(game->MAINCanvas->activeSelf());

  FollowBalls(30);
  EXPECT_FALSE(game->gameOver);
  EXPECT_NEAR(game->time, 30, 0.2);
  EXPECT_FALSE(game->timeObject->text.empty());
  FollowBalls(29.8);
  EXPECT_FALSE(game->gameOver) << "over with " << game->time << " s left";
  int frames = 0;
  while (!game->gameOver && frames < 60) {
    FollowBalls(1.0 / 60);
    ++frames;
  }
  ASSERT_TRUE(game->gameOver);
  EXPECT_LE(game->time, 0);
  EXPECT_GT(game->time, -0.02);
  EXPECT_EQ(game->timeObject->text, "");
  const int final = GameManager::score;
  EXPECT_GT(final, 3) << "a player under every ball scores";
  EXPECT_EQ(engine::PlayerPrefs::GetInt(GameManager::kBestScoreKey), final);
  EXPECT_FALSE(shooter->startShooting);

  host.Seconds(2.9);
  EXPECT_FALSE(game->GameOverMenu->activeSelf()) << "the end shows after 3 s";
  host.Seconds(0.2);
  EXPECT_TRUE(game->GameOverMenu->activeSelf());
  EXPECT_FALSE(game->HUDCanvas->activeSelf());
  EXPECT_EQ(game->scoreEnd->text, std::to_string(final));
  EXPECT_EQ(game->BestScore->text, "BEST: " + std::to_string(final));
  EXPECT_EQ(GameManager::score, final) << "balls after the end do not count";

  TapButton("MenuButton");
  EXPECT_TRUE(game->StartMenu->activeSelf());
  EXPECT_FALSE(game->GameOverMenu->activeSelf());
}

TEST_F(HoopShootScene, TimeGameBelowTheBestKeepsTheBest) {
  engine::PlayerPrefs::SetInt(GameManager::kBestScoreKey, 500);
  game->MainGameSettings.TimeModeLength = 5;
  TapButton("TimeGameButton");
  host.Seconds(5.2);  // nobody moves the hoop: most balls miss, none costs the game
  ASSERT_TRUE(game->gameOver);
  EXPECT_GT(misses, 0);
  EXPECT_EQ(engine::PlayerPrefs::GetInt(GameManager::kBestScoreKey), 500);
}

TEST_F(HoopShootScene, ScoreGameEndsAtTheFirstMissAndNeverStoresABest) {
  engine::PlayerPrefs::SetInt(GameManager::kBestScoreKey, 1);
  TapButton("ScoreGameButton");
  EXPECT_EQ(game->gameTypeModus, GameType::ScoreMode);
  EXPECT_EQ(game->timeObject->text, "");
  FollowBalls(8);
  ASSERT_FALSE(game->gameOver) << "followed balls all went in";
  ASSERT_EQ(misses, 0);
  const int before = GameManager::score;
  ASSERT_GT(before, 1);

  // The player lets go: the hoop stays out of every lane.
  Vector3 p = stand->transform().position();
  p.x = 1.3f;
  stand->transform().SetPosition(p);
  int frames = 0;
  while (!game->gameOver && frames < 600) {
    host.Frames(1);
    ++frames;
  }
  ASSERT_TRUE(game->gameOver);
  EXPECT_EQ(misses, 1);
  EXPECT_TRUE(game->IconBallMissed->activeSelf());
  const int shots = shooter->shotCount();
  host.Seconds(1.9);
  EXPECT_FALSE(game->GameOverMenu->activeSelf());
  host.Seconds(0.2);
  EXPECT_TRUE(game->GameOverMenu->activeSelf());
  EXPECT_FALSE(game->IconBallMissed->activeSelf());
  EXPECT_EQ(shooter->shotCount(), shots) << "shooting stops at the miss";
  EXPECT_EQ(engine::PlayerPrefs::GetInt(GameManager::kBestScoreKey), 1);
  EXPECT_EQ(game->BestScore->text, "BEST: 1");
}

TEST_F(HoopShootScene, CleanShotsInARowScoreMoreAndARimShotResetsThem) {
  StartQuietGame("Score");
  GameObject& ball = TakeBall("NormalBall");
  const std::vector<std::string> shown = {"+2", "+3", "+4"};
  for (int i = 0; i < 3; ++i) {
    Drop(ball, RingCentre() + Vector3{0, 1.0f, 0});
    WaitForPoints(i + 1);
    ASSERT_EQ(points.size(), static_cast<std::size_t>(i + 1));
    EXPECT_EQ(FloatingText(), shown[i]);
    host.Seconds(0.8);  // on through the miss zone
  }
  EXPECT_EQ(points, (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(GameManager::score, 12);

  // On the rim first, then through.
  Drop(ball, RingCentre() + Vector3{0.56f, 0.45f, 0});
  host.Seconds(0.3);
  ASSERT_EQ(hoop->ballIDHasHitRing, ball.GetInstanceID());
  Drop(ball, RingCentre() + Vector3{0, 0.6f, 0});
  WaitForPoints(4);
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(points.back(), 1);
  EXPECT_EQ(hoop->scoreToGive, 1);
  EXPECT_EQ(FloatingText(), "+1");
  host.Seconds(0.8);

  GameObject& other = TakeBall("NormalBall");
  Drop(other, RingCentre() + Vector3{0, 1.0f, 0});
  WaitForPoints(5);
  EXPECT_EQ(FloatingText(), "+2");
  host.Seconds(0.8);
  EXPECT_EQ(points, (std::vector<int>{2, 4, 6, 1, 2})) << "a clean shot after a rim shot is worth 2 again";
  EXPECT_EQ(misses, 0) << "scored balls fall through the miss zone";
  EXPECT_FALSE(game->gameOver);
}

TEST_F(HoopShootScene, LevelsRiseAtTenThirtyNinetyTwoSeventyAndEightTenThenStop) {
  StartQuietGame("Score");
  ASSERT_FLOAT_EQ(shooter->intervall, 1.6f);
  struct Step {
    int add, level, next;
    float interval;
  };
  const std::vector<Step> steps = {
      {9, 0, 10, 1.6f},      {1, 1, 30, 1.45f},     {19, 1, 30, 1.45f},   {1, 2, 90, 1.3f},
      {60, 3, 270, 1.15f},   {180, 4, 810, 1.0f},   {540, 5, 2430, 0.85f}, {2000, 5, 2430, 0.85f},
      {5000, 5, 2430, 0.85f},
  };
  for (const Step& s : steps) {
    Hoop::OnScore.Raise(s.add);
    SCOPED_TRACE("after " + std::to_string(GameManager::score) + " points");
    EXPECT_EQ(game->difficultyLevel, s.level);
    EXPECT_EQ(game->scoreToNextLevel, s.next);
    EXPECT_NEAR(shooter->intervall, s.interval, 1e-4);
  }
  // A new game starts over at level 0 with the first interval.
  game->startGame("Score");
  host.Frames(2);
  EXPECT_EQ(game->difficultyLevel, 0);
  EXPECT_EQ(game->scoreToNextLevel, 10);
  EXPECT_FLOAT_EQ(shooter->intervall, 1.6f);
}

TEST_F(HoopShootScene, TimeGamesNeverLevelUp) {
  StartQuietGame("Time");
  Hoop::OnScore.Raise(100);
  EXPECT_EQ(game->difficultyLevel, 0);
  EXPECT_FLOAT_EQ(shooter->intervall, 1.1f);
}

TEST_F(HoopShootScene, SpecialBallEnlargesTheHoopForSixSeconds) {
  StartQuietGame("Score");
  GameObject* ring = GameObject::Find("HoopRing");
  const float normal = ring->transform().localScale.x;
  ASSERT_LT(normal, 1.0f);
  GameObject& special = TakeBall("BallSpecial");
  Drop(special, RingCentre() + Vector3{0, 1.0f, 0});
  int frames = 0;
  while (points.empty() && frames++ < 120) host.Frames(1);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_TRUE(hoop->effectIncreaseIsOn);
  host.Seconds(0.35);
  EXPECT_NEAR(ring->transform().localScale.x, 1.0f, 1e-3);
  host.Seconds(5.5);
  EXPECT_TRUE(hoop->effectIncreaseIsOn);
  EXPECT_NEAR(ring->transform().localScale.x, 1.0f, 1e-3);
  host.Seconds(0.5);
  EXPECT_FALSE(hoop->effectIncreaseIsOn);
  host.Seconds(1.1);
  EXPECT_NEAR(ring->transform().localScale.x, normal, 1e-3);
}

TEST_F(HoopShootScene, GameOverWhileEnlargedShrinksTheHoopBack) {
  StartQuietGame("Score");
  GameObject* ring = GameObject::Find("HoopRing");
  const float normal = ring->transform().localScale.x;
  Drop(TakeBall("BallSpecial"), RingCentre() + Vector3{0, 1.0f, 0});
  host.Seconds(1.5);
  ASSERT_NEAR(ring->transform().localScale.x, 1.0f, 1e-3);
  TriggerGameOver::OnBallMissed.Raise();
  ASSERT_TRUE(game->gameOver);
  EXPECT_FALSE(hoop->effectIncreaseIsOn);
  host.Seconds(1.1);
  EXPECT_NEAR(ring->transform().localScale.x, normal, 1e-3);
  host.Seconds(7);
  EXPECT_NEAR(ring->transform().localScale.x, normal, 1e-3) << "the growth routine does not come back";
}

TEST_F(HoopShootScene, TheHoopFollowsTheFingerAndStaysOnTheCourt) {
  TapButton("TimeGameButton");
  const float startX = stand->transform().position().x;
  engine::ScriptedAction down;
  down.type = engine::ScriptedAction::Type::Down;
  down.at = host.runtime().time().unscaledTime;
  down.from = down.to = {700, 300};  // far right of the screen
  host.host().scriptedInput().Add(down);
  host.Seconds(2);
  const Vector3 p = stand->transform().position();
  EXPECT_GT(p.x, startX + 1.0f);
  EXPECT_LE(p.x, 1.3f + 1e-4f);
  EXPECT_GE(p.z, 3.2f - 1e-4f);
  EXPECT_LE(p.z, 4.8f + 1e-4f);
  EXPECT_FLOAT_EQ(p.y, 0);
}

}  // namespace
}  // namespace kelvora
