// SPDX-License-Identifier: MIT
// TMVAutoPlay: the autoplay bot.
#include "game/tmv_autoplay.h"

#include <cmath>
#include <limits>

#include "core/game_config.h"
#include "engine/core/runtime.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "game/mouse_drag.h"
#include "game/tmv_basket_ball.h"
#include "game/tmv_basket_ball_controller.h"
#include "game/tmv_game_controller.h"
#include "game/tmv_game_metrics.h"
#include "game/tmv_music_controller.h"

namespace kelvora {

namespace {

// How far below the ring's height a ball still counts as going through it: the rim must not be
// moved into a ball that is dropping through.
constexpr float kClearBelow = TamvoloGameMetrics::kBallRadius + 2 * TamvoloGameMetrics::kRimThickness + 0.1f;

}  // namespace

bool TMVAutoPlay::Resolve() {
  if (!game_) game_ = engine::FindObjectOfType<TMVGameController>();
  if (!holder_) holder_ = engine::FindObjectOfType<MouseDrag>();
  return game_ && holder_;
}

void TMVAutoPlay::Press(engine::Vector2 at) {
  engine::Input::State().Push({engine::InputEvent::Kind::PointerDown, kFinger, at});
  finger_ = at;
  down_ = true;
}

void TMVAutoPlay::MoveTo(engine::Vector2 at) {
  engine::Input::State().Push({engine::InputEvent::Kind::PointerMove, kFinger, at});
  finger_ = at;
}

void TMVAutoPlay::Release() {
  engine::Input::State().Push({engine::InputEvent::Kind::PointerUp, kFinger, finger_});
  down_ = false;
}

TMVBasketBall* TMVAutoPlay::NextBall() const {
  TMVGameController* game = game_.get();
  if (!game || !game->ballController) return nullptr;
  const float ringY = holder_ ? holder_->transform().position().y : -2.5f;
  TMVBasketBall* best = nullptr;
  float bestLeft = std::numeric_limits<float>::infinity();
  for (TMVBasketBall* ball : game->ballController->BallsInUse()) {
    if (!ball->gameObject().activeInHierarchy() || !ball->isMoving || ball->hasScore) continue;
    if (ball->transform().position().y < ringY - kClearBelow) continue;
    const float left = TMVBasketBallController::TIME_MOVING - ball->flightTime();
    if (left < bestLeft) {
      bestLeft = left;
      best = ball;
    }
  }
  return best;
}

void TMVAutoPlay::Update() {
  if (!Resolve()) return;
  engine::Camera* cam = holder_->camera ? holder_->camera.get() : engine::Camera::main();
  if (!cam) return;
  TMVGameController& game = *game_;
  engine::Transform& holder = holder_->transform();
  const engine::Vector3 holderScreen = cam->WorldToScreenPoint(holder.position());

  if (game.gameState == TMVGameController::PREPARING) {
    // A fresh touch starts the run: lift a finger left down, press once the music is ready.
    if (down_) {
      Release();
    } else if (game.musicController && game.musicController->canStartGame) {
      Press({holderScreen.x, holderScreen.y});
    }
    return;
  }
  if (game.gameState != TMVGameController::PLAYING) {
    if (down_) Release();
    return;
  }
  // Back from a pause: a finger on the ring again.
  if (!down_ && engine::Time::timeScale() > 0) {
    Press({holderScreen.x, holderScreen.y});
    lastMoveFrame_ = engine::Time::frameCount();
    return;
  }
  if (!down_) return;
  // A move reaches the ring in the frame after it was pushed; wait for it before the next.
  if (engine::Time::frameCount() <= lastMoveFrame_ + 1) return;

  // Wait while a ball is passing through the ring, then slide under the next one.
  const float ringY = holder.position().y;
  for (TMVBasketBall* ball : game.ballController ? game.ballController->BallsInUse()
                                                 : std::vector<TMVBasketBall*>{}) {
    if (!ball->gameObject().activeInHierarchy()) continue;
    const engine::Vector3 p = ball->transform().position();
    const bool near = std::fabs(p.x - holder.position().x) < TamvoloGameMetrics::kRimRadius &&
                      std::fabs(p.z - holder.position().z) < TamvoloGameMetrics::kRimRadius;
    if (near && p.y < ringY + TamvoloGameMetrics::kBallRadius + 0.05f && p.y > ringY - kClearBelow) return;
  }
  TMVBasketBall* next = NextBall();
  if (!next) return;
  const float dx = next->targetPos.x - holder.position().x;
  if (std::fabs(dx) < 1e-4f) return;
  const float multi = GameConfig::Current().MOVE_MULTI_X;
  // The world point under the finger at the holder's depth, moved by the distance the ring
  // needs divided by the drag's multiplier.
  const engine::Vector3 under = cam->ScreenToWorldPoint({finger_.x, finger_.y, holderScreen.z});
  const engine::Vector3 to = cam->WorldToScreenPoint(under + engine::Vector3{dx / multi, 0, 0});
  MoveTo({to.x, to.y});
  lastMoveFrame_ = engine::Time::frameCount();
}

}  // namespace kelvora
