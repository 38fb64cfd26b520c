// SPDX-License-Identifier: MIT
// GradeBallsByRingOffset: one ball a time through the scene's ring at a chosen offset.
#include "game/tmv_ring_grades.h"

#include <optional>

#include "engine/core/transform.h"
#include "game/tmv_basket_ball.h"
#include "game/tmv_basket_ball_controller.h"
#include "game/tmv_basket_ball_ring.h"
#include "game/tmv_game_controller.h"
#include "game/tmv_run_report.h"

namespace kelvora {

std::vector<RingOffsetGrade> GradeBallsByRingOffset(TMVGameController& game, const std::vector<float>& offsets,
                                                    const std::function<void()>& stepFrame) {
  std::vector<RingOffsetGrade> out;
  TMVBasketBallController* balls = game.ballController.get();
  TMVBasketBallRing* ring = game.ballRingController.get();
  engine::Transform* holder = ring ? ring->transform().parent() : nullptr;
  if (!balls || !holder) return out;
  game.gameState = TMVGameController::GAME_OVER;
  std::optional<int> scored;
  int touchesWhenScored = 0;
  const auto chained = game.onBallScored;
  game.onBallScored = [&](const TMVBasketBall& ball, int state) {
    scored = state;
    touchesWhenScored = ball.bounceTimes;
  };
  const float landingX = balls->targetsPos[TMVBasketBallController::LANE_2].x;
  // Long enough for a ball rattling on the rim to come down either side.
  const int maxFrames = 60 * 6;
  float launch = 0;
  for (const float offset : offsets) {
    balls->RemoveAllBallBasket();
    ring->Reset();
    holder->SetPosition({landingX + offset, holder->position().y, holder->position().z});
    balls->lastBall = nullptr;  // the first ball of a scene flies in the middle lane
    scored.reset();
    launch += 10;
    balls->GenerateBasketBall(launch);
    TMVBasketBall* ball = balls->lastBall.get();
    if (!ball) break;
    const std::uint64_t flight = ball->flightSerial();
    RingOffsetGrade g;
    g.offset = offset;
    g.grade = "stuck";
    for (int i = 0; i < maxFrames; ++i) {
      stepFrame();
      if (scored) {
        g.grade = GradeName(*scored);
        g.rimTouches = touchesWhenScored;
        break;
      }
      if (!ball->gameObject().activeSelf() || ball->flightSerial() != flight) {
        g.grade = "lost";
        g.rimTouches = ball->bounceTimes;
        break;
      }
    }
    out.push_back(g);
  }
  balls->RemoveAllBallBasket();
  ring->Reset();
  game.onBallScored = chained;
  return out;
}

}  // namespace kelvora
