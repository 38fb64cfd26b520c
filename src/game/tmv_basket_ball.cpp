// SPDX-License-Identifier: MIT
// TMVBasketBall: flight, rim push and contact reports.
#include "game/tmv_basket_ball.h"

#include <algorithm>

#include "engine/tween/shortcuts.h"
#include "engine/tween/tweens.h"
#include "game/tmv_basket_ball_controller.h"
#include "game/tmv_basket_ball_ring.h"
#include "game/tmv_game_controller.h"

namespace kelvora {

using engine::Vector3;

void TMVBasketBall::Awake() { rig = GetComponent<engine::Rigidbody>(); }

void TMVBasketBall::Init(int lane, int direction, float launchTime, Vector3 from, Vector3 to, bool isEnableTrail2) {
  currentLane = lane;
  currentDirection = direction;
  timePlay = launchTime;
  startPos = from;
  targetPos = to;
  bounceTimes = 0;
  rimPiecesTouching_ = 0;
  hasScore = false;
  isMoving = false;
  flightTime_ = 0;
  ++flightSerial_;
  if (engine::Rigidbody* body = rig.get()) body->SetConstraints(flightConstraints);
  transform().SetPosition(from);
  if (tTrailPefect) tTrailPefect->SetActive(isEnableTrail2);
}

void TMVBasketBall::StartMoving() {
  isMoving = true;
  Moving();
}

Vector3 TMVBasketBall::ArcPosition(float seconds) const {
  // The shape of a one-jump arc: the eased straight line plus a parabola of the jump height
  // over the eased progress.
  const float p = engine::EvaluateEase(easeType, std::clamp(seconds / TMVBasketBallController::TIME_MOVING, 0.0f, 1.0f));
  if (p >= 1.0f) return targetPos;
  const float arc = 4.0f * p * (1.0f - p);
  return startPos + (targetPos - startPos) * p + Vector3::up() * (TMVBasketBallController::MAX_HIGHT * arc);
}

void TMVBasketBall::KillFlight() {
  engine::Tweens::Kill(&transform());
  engine::Tweens::Kill(static_cast<const engine::Object*>(this));
}

void TMVBasketBall::Moving() {
  KillFlight();
  constexpr float kFlight = TMVBasketBallController::TIME_MOVING;
  const float offset = std::clamp(flightTimeOffset, 0.0f, kFlight);
  flightTime_ = offset;
  transform().SetPosition(ArcPosition(offset));
  // The jump runs on the flight's own clock so that it can start part-way in; tagged with the
  // transform, so the body follows it kinematically until it is killed or completes.
  engine::Tweens::To([this] { return flightTime_; },
                     [this](float t) {
                       flightTime_ = t;
                       transform().SetPosition(ArcPosition(t));
                     },
                     kFlight, kFlight - offset)
      .SetEase(engine::Ease::Linear)
      .SetTarget(static_cast<const engine::Object*>(&transform()));
  // The spin outlasts the jump (100 turns); tagged with the ball rather than the transform so
  // that the body falls freely once the jump is over, and killed with the jump.
  engine::DOLocalRotate(transform(), {0, 0, 360}, kFlight, engine::RotateMode::FastBeyond360)
      .SetEase(engine::Ease::Linear)
      .SetLoops(100, engine::LoopType::Restart)
      .SetTarget(static_cast<const engine::Object*>(this));
}

void TMVBasketBall::PushOffRim() {
  TMVGameController* game = controller.get();
  TMVBasketBallRing* ring = game ? game->ballRingController.get() : nullptr;
  if (!ring || !rig || !ring->posLeft1 || !ring->posLeft2 || !ring->posRight2 || !ring->posRight1) return;
  const float x = transform().position().x;
  const float l1 = ring->posLeft1->position().x, l2 = ring->posLeft2->position().x;
  const float r2 = ring->posRight2->position().x, r1 = ring->posRight1->position().x;
  float fx, fy;
  bool keepVelocity = false;
  if (x < l1) {
    fx = -150, fy = -150;
  } else if (x > r1) {
    fx = 150, fy = -150;
  } else if (x <= l2) {
    fx = 100, fy = 100;
  } else if (x < r2) {
    fx = 0, fy = 50;
    keepVelocity = true;
  } else {
    fx = -100, fy = 100;
  }
  if (!keepVelocity) {
    rig->SetVelocity({});
    rig->SetAngularVelocity({});
  }
  const float fz = (ring->transform().position().z - transform().position().z) * 12.0f;
  rig->AddForce({fx, fy, fz}, engine::ForceMode::Force);
}

void TMVBasketBall::OnCollisionEnter(const engine::Collision& collision) {
  TMVGameController* game = controller.get();
  if (collision.tag == "Plane") {
    if (game) game->CheckGameOver(*this);
    if (game && game->ballController) game->ballController->RemoveBasketBall(*this);
    return;
  }
  if (collision.tag == "Ring") {
    KillFlight();
    const bool newTouch = rimPiecesTouching_ == 0;
    rimPiecesTouching_ += 1;
    if (!newTouch) return;
    bounceTimes += 1;
    if (bounceTimes > 1) return;
    PushOffRim();
  }
}

void TMVBasketBall::OnCollisionExit(const engine::Collision& collision) {
  if (collision.tag == "Ring" && rimPiecesTouching_ > 0) rimPiecesTouching_ -= 1;
}

void TMVBasketBall::OnTriggerEnter(const engine::TriggerContact& contact) {
  TMVGameController* game = controller.get();
  if (contact.tag == "RingPoint") {
    if (hasScore) return;
    hasScore = true;
    if (game && game->ballRingController) game->ballRingController->PlayShakeEff(bounceTimes == 0);
    if (game) game->OnAddScore(*this);
  }
  if (contact.name == "CheckGameOver" && game) game->CheckGameOver(*this);
}

}  // namespace kelvora
