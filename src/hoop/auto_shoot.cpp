// SPDX-License-Identifier: MIT
// AutoShoot: the shooting loop of the hoop-shooting mode.
#include "hoop/auto_shoot.h"

#include <fmt/format.h>

#include "engine/core/debug.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "hoop/ball_pooling.h"
#include "hoop/game_manager.h"

namespace kelvora {

namespace {
std::string FloatText(float v) { return fmt::format("{}", v); }
}  // namespace

void AutoShoot::OnEnable() {
  overToken_ = GameManager::OnGameOver.Add([this] { GameIsOver(); });
  startToken_ = GameManager::OnGameStart.Add([this](GameType type) { StartGame(type); });
  intervalToken_ = GameManager::OnTimeInterVallChanged.Add([this](float t) { ChangeShootIntervall(t); });
}

void AutoShoot::OnDisable() {
  GameManager::OnGameOver.Remove(overToken_);
  GameManager::OnGameStart.Remove(startToken_);
  GameManager::OnTimeInterVallChanged.Remove(intervalToken_);
}

void AutoShoot::Start() {
  if (spawnPoints.empty()) engine::Debug::LogWarning("Please set the Spawnpoint..");
  startShooting = false;
  startIntervall = intervall;
}

void AutoShoot::StartGame(GameType _modus) {
  intervall = _modus == GameType::ScoreMode ? startIntervall : intervall_timeMode;
  startShooting = true;
  // A loop of the last game may still be waiting out its interval; two loops
  // would shoot twice as often.
  if (loop_ != 0) StopCoroutine(loop_);
  loop_ = StartCoroutine(ShootLoop());
}

void AutoShoot::GameIsOver() { startShooting = false; }

void AutoShoot::ChangeShootIntervall(float _time) {
  if (intervall <= minIntervall) {
    engine::Debug::LogWarning("Min Shooting Intervall reached: " + FloatText(minIntervall));
    return;
  }
  intervall -= _time;
  engine::Debug::Log("Intervall changed to:" + FloatText(intervall));
}

engine::Coroutine AutoShoot::GoBackToStartItervall() {
  co_await engine::WaitForSeconds{1};
  intervall = startIntervall;
}

engine::GameObject* AutoShoot::NextBall() {
  // Live spawn points only; the draw leaves out the last one, as the scene expects.
  std::vector<engine::Transform*> points;
  for (const auto& p : spawnPoints) {
    if (p) points.push_back(p.get());
  }
  BallPooling* pool = BallPooling::instance.get();
  if (points.empty() || !pool) return nullptr;
  const int last = std::max(0, static_cast<int>(points.size()) - 2);
  engine::Transform* spawn = points[std::uniform_int_distribution<int>(0, last)(rng_)];

  const int level = GameManager::instance ? GameManager::instance->difficultyLevel : 0;
  engine::GameObject* ball = nullptr;
  if (level >= 2 && std::uniform_int_distribution<int>(1, 5)(rng_) == 2) {
    ball = pool->GetSpecialBall();
  } else {
    ball = pool->GetRandomNormalBall();
  }
  if (!ball) return nullptr;
  ball->transform().SetPosition(spawn->position());
  ball->transform().SetRotation(spawn->rotation());
  ball->SetActive(true);
  for (engine::Collider* c : ball->GetComponents<engine::Collider>()) c->isTrigger = false;
  if (auto* body = ball->GetComponent<engine::Rigidbody>()) {
    // Moving a body by code keeps its velocity: a reused ball would fly on.
    body->SetVelocity({});
    body->SetAngularVelocity({});
  }
  return ball;
}

engine::Coroutine AutoShoot::ShootLoop() {
  co_await engine::NextFrame{};
  while (startShooting) {
    if (engine::GameObject* ball = NextBall()) {
      if (auto* body = ball->GetComponent<engine::Rigidbody>()) {
        body->SetIsKinematic(false);
        body->AddForce({static_cast<float>(forceX), static_cast<float>(forceY), static_cast<float>(forceZ)});
        body->AddTorque(kSpinImpulse, engine::ForceMode::Impulse);
      }
      ++shots_;
      engine::Ref<engine::GameObject> ref(ball);
      StartCoroutine([this, ref] { return RemoveBall(ref); });
    }
    co_await engine::WaitForSeconds{intervall};
  }
  loop_ = 0;
}

engine::Coroutine AutoShoot::RemoveBall(engine::Ref<engine::GameObject> ball) {
  co_await engine::WaitForSeconds{kBallLifetime};
  engine::GameObject* go = ball.get();
  if (!go) co_return;
  go->SetActive(false);
  if (BallPooling* pool = BallPooling::instance.get()) pool->ReturnBall(*go);
}

}  // namespace kelvora
