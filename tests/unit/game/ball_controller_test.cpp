// SPDX-License-Identifier: MIT
// TMVBasketBallController and the ball: lane choice with a scripted random source, the fallback
// row, forced sides and clamping, the forced lane change, the 0.05 s drop, the pool, the rim push.
#include <gtest/gtest.h>

#include <deque>

#include "core/game_config.h"
#include "engine/physics/physics_world.h"
#include "engine/tween/tweens.h"
#include "game/tmv_basket_ball_controller.h"
#include "game/tmv_basket_ball_ring.h"
#include "game/tmv_game_controller.h"
#include "scenes/tamvolo_game.h"
#include "unit/game/game_fixture.h"

namespace kelvora {
namespace {

using engine::GameObject;

class BallControllerTest : public ::testing::Test, public game_test::GameFixture {
 protected:
  void SetUp() override {
    GameObject& go = GameObject::Create("Balls");
    balls = &go.AddComponent<TMVBasketBallController>();
    balls->basketBallTemplate = MakeTamvoloBall;
    balls->worldGame = &GameObject::Create("worldGame");
    // Each draw takes the next scripted value (checked against its range) or the lowest.
    balls->randomRange = [this](int low, int high) {
      draws.push_back({low, high});
      if (script.empty()) return low;
      const int v = script.front();
      script.pop_front();
      EXPECT_GE(v, low);
      EXPECT_LE(v, high);
      return v;
    };
    last = &MakeTamvoloBall(nullptr).AddComponent<TMVBasketBall>();
  }
  // A previous ball in `lane`, launched at 0.
  TMVBasketBall& Last(int lane) {
    auto* b = MakeTamvoloBall(nullptr).GetComponent<TMVBasketBall>();
    b->currentLane = lane;
    b->timePlay = 0;
    return *b;
  }

  TMVBasketBallController* balls = nullptr;
  TMVBasketBall* last = nullptr;
  std::deque<int> script;
  std::vector<std::pair<int, int>> draws;
};

TEST_F(BallControllerTest, FirstBallFliesInTheMiddleLane) {
  const LaneAndDirection d = balls->GetLaneAndDirection(nullptr, 12.0f);
  EXPECT_EQ(d.lane, 2);
  EXPECT_EQ(d.direction, TMVBasketBallController::DIRECTION_LEFT);
  EXPECT_TRUE(draws.empty());
}

TEST_F(BallControllerTest, FallbackRowSetsTheStepRange) {
  GameConfig::Instance()->tmv_change_lane_config.clear();
  balls->Init();
  EXPECT_EQ(balls->changeLaneConfig.time_change_1_lane, 0.2f);
  EXPECT_EQ(balls->changeLaneConfig.time_change_4_lane, 1.5f);
  struct Case {
    float dt;
    std::pair<int, int> stepRange;  // {0,0}: no step draw
  };
  for (const Case& c : {Case{0.1f, {0, 0}}, Case{0.3f, {0, 1}}, Case{0.5f, {1, 2}}, Case{1.0f, {2, 3}},
                        Case{1.6f, {3, 4}}}) {
    SCOPED_TRACE(c.dt);
    draws.clear();
    balls->numBallInLane = 0;
    balls->GetLaneAndDirection(&Last(2), c.dt);
    if (c.stepRange == std::pair{0, 0}) {
      // Staying in the lane draws nothing but the direction.
      ASSERT_EQ(draws.size(), 1u);
      EXPECT_EQ(draws[0], (std::pair{0, 1}));
    } else {
      ASSERT_FALSE(draws.empty());
      EXPECT_EQ(draws[0], c.stepRange);
    }
  }
}

TEST_F(BallControllerTest, SidesAreForcedAtTheEdgesAndLanesClamped) {
  balls->changeLaneConfig = TMVBasketBallController::kFallbackRow;
  struct Case {
    int from;
    float dt;
    int step;
    int direction;  // scripted draw when the side is free
    int lane;
    int expectedDirection;
  };
  const Case cases[] = {
      {0, 0.5f, 2, -1, 2, TMVBasketBallController::DIRECTION_RIGHT},  // from lane 0: always right
      {4, 0.5f, 2, -1, 2, TMVBasketBallController::DIRECTION_LEFT},   // from lane 4: always left
      {2, 1.0f, 3, -1, 4, TMVBasketBallController::DIRECTION_RIGHT},  // 2 + 3 clamps to 4
      {3, 1.6f, 4, -1, 0, TMVBasketBallController::DIRECTION_LEFT},   // 3 - 4 clamps to 0
      {2, 0.5f, 1, 0, 1, TMVBasketBallController::DIRECTION_LEFT},    // free side: the draw decides
      {2, 0.5f, 1, 1, 3, TMVBasketBallController::DIRECTION_RIGHT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "from " << c.from << " step " << c.step);
    script = {c.step};
    if (c.direction >= 0) script.push_back(c.direction);
    const LaneAndDirection d = balls->GetLaneAndDirection(&Last(c.from), c.dt);
    EXPECT_EQ(d.lane, c.lane);
    EXPECT_EQ(d.direction, c.expectedDirection);
    EXPECT_TRUE(script.empty());
  }
}

TEST_F(BallControllerTest, AFullLaneForcesOneLaneChange) {
  balls->changeLaneConfig = TMVBasketBallController::kFallbackRow;
  const int maxInLane = GameConfig::Instance()->max_ball_in_one_lane;
  ASSERT_EQ(maxInLane, 6);
  balls->numBallInLane = 6;
  // Too close to the previous ball: stays, and the count grows.
  script = {0};
  EXPECT_EQ(balls->GetLaneAndDirection(&Last(2), 0.1f).lane, 2);
  EXPECT_EQ(balls->numBallInLane, 7);
  // A drawn step of 0 with dt >= 0.2 s becomes one lane, and the count restarts at 1.
  script = {0, 1};
  EXPECT_EQ(balls->GetLaneAndDirection(&Last(2), 0.3f).lane, 3);
  EXPECT_EQ(balls->numBallInLane, 1);
  // A drawn change leaves the count alone.
  script = {1, 0};
  EXPECT_EQ(balls->GetLaneAndDirection(&Last(2), 0.3f).lane, 1);
  EXPECT_EQ(balls->numBallInLane, 1);
}

TEST_F(BallControllerTest, LaunchesCloserThanFiftyMillisecondsAreDropped) {
  balls->changeLaneConfig = TMVBasketBallController::kFallbackRow;
  balls->GenerateBasketBall(10.0f);
  ASSERT_TRUE(balls->lastBall);
  EXPECT_EQ(balls->lastBall->currentLane, 2);
  balls->GenerateBasketBall(10.03f);
  EXPECT_EQ(balls->BallsInUse().size(), 1u);
  // The same time as the last launch is not dropped.
  balls->GenerateBasketBall(10.0f);
  EXPECT_EQ(balls->BallsInUse().size(), 2u);
  balls->GenerateBasketBall(10.06f);
  EXPECT_EQ(balls->BallsInUse().size(), 3u);
}

TEST_F(BallControllerTest, PooledBallsAreReusedInTheOrderGivenBack) {
  balls->changeLaneConfig = TMVBasketBallController::kFallbackRow;
  for (float t : {1.0f, 2.0f, 3.0f}) balls->GenerateBasketBall(t);
  auto inUse = balls->BallsInUse();
  ASSERT_EQ(inUse.size(), 3u);
  balls->RemoveBasketBall(*inUse[1]);
  balls->RemoveBasketBall(*inUse[0]);
  EXPECT_FALSE(inUse[1]->gameObject().activeSelf());
  balls->GenerateBasketBall(4.0f);
  EXPECT_EQ(balls->lastBall.get(), inUse[1]);
  EXPECT_TRUE(inUse[1]->gameObject().activeSelf());
  EXPECT_EQ(inUse[1]->bounceTimes, 0);
  EXPECT_FALSE(inUse[1]->hasScore);
  balls->RemoveAllBallBasket();
  EXPECT_TRUE(balls->BallsInUse().empty());
  EXPECT_EQ(balls->basketBallsPool.listAvai.size(), 3u);
}

TEST_F(BallControllerTest, ALateReleaseFliesOnFromWhereTheBeatWouldHavePutIt) {
  balls->changeLaneConfig = TMVBasketBallController::kFallbackRow;
  host.Frames(1);
  const float frame = engine::Time::deltaTime();
  balls->GenerateBasketBall(5.01f, 5.0f);
  TMVBasketBall& ball = *balls->lastBall;
  EXPECT_NEAR(ball.flightTimeOffset, 0.01f, 1e-6);
  EXPECT_EQ(ball.timePlay, 5.01f);
  EXPECT_NEAR(ball.transform().position().y, ball.ArcPosition(0.01f).y, 1e-5);
  // A beat held back longer than a frame is not made up: it flies the whole arc.
  balls->GenerateBasketBall(6.0f, 5.5f);
  EXPECT_FLOAT_EQ(balls->lastBall->flightTimeOffset, frame);
  // The arc ends on the landing point, exactly when the flight is over.
  const int frames = static_cast<int>(std::ceil((1.7f - 0.01f) / frame));
  host.Frames(frames);
  EXPECT_EQ(ball.transform().position(), ball.targetPos);
}

// The rim push of the first ring contact, by where the ball's centre is across the rim.
class RimForceTest : public ::testing::Test, public game_test::GameFixture {};

TEST_F(RimForceTest, FirstContactPushesByWhereTheBallHit) {
  struct Case {
    float x;
    bool keepsVelocity;
    float fx, fy;
  };
  const float r = TamvoloGameMetrics::kRimRadius, w = TamvoloGameMetrics::kRimThickness;
  const Case cases[] = {
      {-(r + w) - 0.05f, false, -150, -150},  // outside the left rim
      {(r + w) + 0.05f, false, 150, -150},    // outside the right rim
      {-r, false, 100, 100},                  // on the left rim
      {0.1f, true, 0, 50},                    // over the opening
      {r, false, -100, 100},                  // on the right rim
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    GameObject& gameObject = GameObject::Create("Game");
    auto& game = gameObject.AddComponent<TMVGameController>();
    GameObject& holder = GameObject::Create("Holder");
    holder.transform().localPosition = {0, -2.5f, 0};
    GameObject& ringObject = GameObject::Create("Ring", &holder.transform());
    auto& ring = ringObject.AddComponent<TMVBasketBallRing>();
    auto mark = [&](float x) {
      GameObject& m = GameObject::Create("Mark", &ringObject.transform());
      m.transform().localPosition = {x, 0, 0};
      return engine::Ref<engine::Transform>(&m.transform());
    };
    ring.posLeft1 = mark(-(r + w));
    ring.posLeft2 = mark(-(r - w));
    ring.posRight2 = mark(r - w);
    ring.posRight1 = mark(r + w);
    game.ballRingController = &ring;

    GameObject& ballObject = MakeTamvoloBall(nullptr);
    auto& ball = *ballObject.GetComponent<TMVBasketBall>();
    auto& body = *ballObject.GetComponent<engine::Rigidbody>();
    body.SetUseGravity(false);
    ball.controller = &game;
    ballObject.transform().SetPosition({c.x, -2.2f, 0.2f});
    const engine::Vector3 moving{0.5f, -6, -3};
    body.SetVelocity(moving);
    host.Frames(1);
    body.SetVelocity(moving);
    engine::Collision hit;
    hit.tag = "Ring";
    ball.OnCollisionEnter(hit);
    EXPECT_EQ(ball.bounceTimes, 1);
    const engine::Vector3 before = body.velocity();
    if (c.keepsVelocity) {
      EXPECT_NEAR(before.y, moving.y, 1e-4);
    } else {
      EXPECT_EQ(before, engine::Vector3{});
    }
    engine::PhysicsWorld::Get().OnFixedStep();
    const float dt = engine::Time::fixedDeltaTime(), m = body.mass();
    const engine::Vector3 dv = body.velocity() - before;
    EXPECT_NEAR(dv.x, c.fx * dt / m, 0.05f);
    EXPECT_NEAR(dv.y, c.fy * dt / m, 0.05f);
    EXPECT_NEAR(dv.z, (0 - 0.2f) * 12 * dt / m, 0.05f);
    // Another piece of the rim while still on it is the same touch; a touch after leaving the
    // rim is a bounce, and later touches only count.
    ball.OnCollisionEnter(hit);
    EXPECT_EQ(ball.bounceTimes, 1);
    ball.OnCollisionExit(hit);
    ball.OnCollisionExit(hit);
    const engine::Vector3 afterFirst = body.velocity();
    ball.OnCollisionEnter(hit);
    EXPECT_EQ(ball.bounceTimes, 2);
    EXPECT_EQ(body.velocity(), afterFirst) << "only the first touch pushes";
    engine::Destroy(gameObject);
    engine::Destroy(holder);
    engine::Destroy(ballObject);
    host.Frames(1);
  }
}

}  // namespace
}  // namespace kelvora
