// SPDX-License-Identifier: MIT
// AutoShoot: launches balls from the spawn points at a steady interval while a
// game runs; the score game's level-ups shorten the interval.
#pragma once

#include <random>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "hoop/class_event.h"
#include "hoop/game_type.h"

namespace kelvora {

class AutoShoot final : public engine::Component {
 public:
  // Seconds a shot ball stays out before it goes back to the pool.
  static constexpr float kBallLifetime = 5;
  static constexpr engine::Vector3 kSpinImpulse{45, 0, 0};

  int forceX = 0, forceY = 0, forceZ = 0;  // newtons, applied for one fixed step
  float intervall = 1;
  float intervall_timeMode = 1;
  float minIntervall = 1;
  float startIntervall = 0;
  std::vector<engine::Ref<engine::Transform>> spawnPoints;
  std::vector<engine::Ref<engine::Transform>> targetPoints;
  bool startShooting = false;

  void StartGame(GameType _modus);
  void GameIsOver();
  void ChangeShootIntervall(float _time);
  engine::Coroutine GoBackToStartItervall();

  // Takes the next ball and puts it, still, at a spawn point; null when the pool has none.
  engine::GameObject* NextBall();
  // Shots made since the scene started.
  int shotCount() const { return shots_; }

  void OnEnable() override;
  void OnDisable() override;
  void Start() override;

 private:
  engine::Coroutine ShootLoop();
  engine::Coroutine RemoveBall(engine::Ref<engine::GameObject> ball);

  ClassEvent<>::Token overToken_ = 0;
  ClassEvent<GameType>::Token startToken_ = 0;
  ClassEvent<float>::Token intervalToken_ = 0;
  engine::CoroutineId loop_ = 0;
  int shots_ = 0;
  std::mt19937 rng_{11};
};

}  // namespace kelvora
