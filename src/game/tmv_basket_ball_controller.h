// SPDX-License-Identifier: MIT
// TMVBasketBallController: launches one ball per released beat — the lane choice from the
// time since the last ball (the lane-change row of the player's experience), the pooled balls.
#pragma once

#include <array>
#include <functional>
#include <random>

#include "core/game_behaviour.h"
#include "engine/core/game_object.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "game/scene_object_pool.h"
#include "game/tmv_basket_ball.h"
#include "game/tmv_change_lane_config.h"

namespace kelvora {

class TMVGameController;

struct LaneAndDirection {
  int lane = 2;
  int direction = 0;
};

class TMVBasketBallController : public GameBehaviour {
 public:
  static constexpr int DIRECTION_LEFT = 0;
  static constexpr int DIRECTION_RIGHT = 1;
  static constexpr int LANE_0 = 0;
  static constexpr int LANE_1 = 1;
  static constexpr int LANE_2 = 2;
  static constexpr int LANE_3 = 3;
  static constexpr int LANE_4 = 4;
  static constexpr float TIME_MOVING = 1.7f;      // seconds of flight
  static constexpr float MAX_HIGHT = 5.5f;        // jump height of the arc
  static constexpr float OFFSET_TIME_MIN = 0.05f;  // seconds; closer launches are dropped
  // The row used when none of the configuration's rows holds the player's experience.
  static constexpr TMVChangeLaneConfig kFallbackRow{0, 0, 1.5f, 0.9f, 0.4f, 0.2f};

  std::array<engine::Vector3, 5> startPos{{{-2, -3.5f, 11}, {-1, -3.5f, 11}, {0, -3.5f, 11}, {1, -3.5f, 11},
                                           {2, -3.5f, 11}}};
  std::array<engine::Vector3, 5> targetsPos{{{-2, -2.5f, -0.1f}, {-1, -2.5f, -0.1f}, {0, -2.5f, -0.1f},
                                             {1, -2.5f, -0.1f}, {2, -2.5f, -0.1f}}};
  engine::Ref<engine::GameObject> worldGame;
  // Makes a new ball under the given parent (the scene's ball template).
  std::function<engine::GameObject&(engine::Transform* parent)> basketBallTemplate;
  SceneObjectPool basketBallsPool;
  engine::Ref<TMVGameController> gameController;
  engine::Ref<TMVBasketBall> lastBall;
  TMVChangeLaneConfig changeLaneConfig = kFallbackRow;
  int numBallInLane = 0;

  // A whole number drawn uniformly from [low, high]; the lane choice's random source.
  // Replaceable so runs and tests can be reproduced.
  std::function<int(int low, int high)> randomRange;
  void SetRandomSeed(unsigned seed);

  // Told of every launch, after the ball has started its flight (run report, autoplay).
  std::function<void(TMVBasketBall&)> onBallLaunched;

  TMVBasketBallController();

  void Init();
  void GenerateBasketBall(float timePlay);
  // The same for the beat at `beatTime` (≤ timePlay): the flight is timed to land on it.
  void GenerateBasketBall(float timePlay, float beatTime);
  LaneAndDirection GetLaneAndDirection(const TMVBasketBall* lastBall, float timePlay);
  TMVBasketBall* GetBasketBall();
  void RemoveBasketBall(TMVBasketBall& ball);
  void RemoveAllBallBasket();

  // Balls handed out and still alive.
  std::vector<TMVBasketBall*> BallsInUse() const;

 private:
  std::mt19937 random_{std::random_device{}()};
};

}  // namespace kelvora
