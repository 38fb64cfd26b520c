// SPDX-License-Identifier: MIT
// TMVBasketBallController: lane choice, launches and the ball pool.
#include "game/tmv_basket_ball_controller.h"

#include <algorithm>
#include <fmt/format.h>

#include "core/game_config.h"
#include "engine/core/debug.h"
#include "engine/core/runtime.h"
#include "game/tmv_game_controller.h"
#include "player/user_local_data.h"

namespace kelvora {

// Turns released beats into balls in flight: GenerateBasketBall drops a beat too close to the
// last, picks a lane from the time gap, takes a ball from the pool or makes one, and launches it.
// lastBall and numBallInLane carry the lane choice from one launch to the next. Init picks the
// timing row by experience; until it runs, the fallback row applies.
TMVBasketBallController::TMVBasketBallController() {
  randomRange = [this](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); };
}

void TMVBasketBallController::SetRandomSeed(unsigned seed) { random_.seed(seed); }

void TMVBasketBallController::Init() {
  const UserLocalData* user = UserLocalData::Instance();
  const int exp = user ? user->PlayerExp() : 0;
  changeLaneConfig = kFallbackRow;
  if (const GameConfig* config = GameConfig::Instance()) {
    for (const TMVChangeLaneConfig& row : config->tmv_change_lane_config) {
      // The range is half-open: with rows 0-10 and 10-20, an experience of 10 takes the second.
      // The first match wins.
      if (row.exp_from <= exp && exp < row.exp_to) {
        changeLaneConfig = row;
        break;
      }
    }
  }
  engine::Debug::Log(fmt::format("Lane time chang {} player EXP : {}", changeLaneConfig.time_change_1_lane, exp));
}

void TMVBasketBallController::GenerateBasketBall(float timePlay) { GenerateBasketBall(timePlay, timePlay); }

void TMVBasketBallController::GenerateBasketBall(float timePlay, float beatTime) {
  if (const TMVBasketBall* last = lastBall.get()) {
    // Only a later launch can be dropped: 10.04 after 10.00 is, but a time before the last ball's,
    // as when a replay sets the clock back, passes.
    if (timePlay > last->timePlay && timePlay - last->timePlay < OFFSET_TIME_MIN) return;
  }
  // Chosen before a ball is fetched, because the pool may hand back the very ball lastBall points
  // to, and Init gives it a new lane and time.
  const LaneAndDirection choice = GetLaneAndDirection(lastBall.get(), timePlay);
  TMVBasketBall* ball = GetBasketBall();
  if (!ball) return;
  const bool trail = gameController && gameController->perfectCount > 0;
  ball->Init(choice.lane, choice.direction, timePlay, startPos[choice.lane], targetsPos[choice.lane], trail);
  ball->beatTime = beatTime;
  // Only the part of the current frame by which the release came late is made up; a beat held
  // back longer (one release per frame, a resumed run) flies its whole arc.
  ball->flightTimeOffset = std::clamp(timePlay - beatTime, 0.0f, engine::Time::deltaTime());
  ball->StartMoving();
  lastBall = ball;
  if (onBallLaunched) onBallLaunched(*ball);
}

LaneAndDirection TMVBasketBallController::GetLaneAndDirection(const TMVBasketBall* last, float timePlay) {
  if (!last) return {LANE_2, DIRECTION_LEFT};
  const float dt = timePlay - last->timePlay;
  const TMVChangeLaneConfig& row = changeLaneConfig;
  int step = 0;
  // Longest gap first, so the widest step allowed wins. With the fallback row, a gap of 0.5 s
  // passes 0.4 but not 0.9 and draws a step of 1 or 2.
  if (dt >= row.time_change_4_lane) {
    step = randomRange(3, 4);
  } else if (dt >= row.time_change_3_lane) {
    step = randomRange(2, 3);
  } else if (dt >= row.time_change_2_lane) {
    step = randomRange(1, 2);
  } else if (dt >= row.time_change_1_lane) {
    step = randomRange(0, 1);
  }
  const GameConfig& config = GameConfig::Current();
  const int maxInLane = config.max_ball_in_one_lane;
  const float minChange = config.min_time_can_change_lane;
  // A full lane forces a move to a neighbour, and the count restarts at 1 for the ball about to go
  // there.
  if (step == 0 && numBallInLane >= maxInLane && dt >= minChange) {
    numBallInLane = 1;
    step = 1;
  }
  const int from = last->currentLane;
  LaneAndDirection out;
  // If either side would overshoot, the side is fixed instead of drawn: lane 3 with step 2 goes
  // left to 1, lane 1 with step 2 goes right to 3.
  if (from + step > LANE_4 || from - step < LANE_0) {
    if (from < 3) {
      out = {from + step, DIRECTION_RIGHT};
    } else {
      out = {from - step, DIRECTION_LEFT};
    }
  } else {
    const int direction = randomRange(DIRECTION_LEFT, DIRECTION_RIGHT);
    out = {direction == DIRECTION_LEFT ? from - step : from + step, direction};
  }
  // Large steps can still overshoot: lane 2 with step 4 gives 6, held to 4. The lane indexes the
  // five-element position arrays.
  out.lane = std::clamp(out.lane, LANE_0, LANE_4);
  if (step == 0) numBallInLane += 1;
  return out;
}

TMVBasketBall* TMVBasketBallController::GetBasketBall() {
  if (engine::GameObject* pooled = basketBallsPool.getInCache()) {
    if (auto* ball = pooled->GetComponent<TMVBasketBall>()) return ball;
  }
  if (!basketBallTemplate) {
    engine::Debug::LogError("TMVBasketBallController has no ball template");
    return nullptr;
  }
  engine::GameObject& made = basketBallTemplate(worldGame ? &worldGame->transform() : nullptr);
  auto* ball = made.GetComponent<TMVBasketBall>();
  if (!ball) {
    engine::Debug::LogError("The ball template makes no TMVBasketBall");
    engine::Destroy(made);
    return nullptr;
  }
  ball->controller = gameController;
  basketBallsPool.cacheNew(made);
  return ball;
}

void TMVBasketBallController::RemoveBasketBall(TMVBasketBall& ball) {
  if (engine::Rigidbody* rb = ball.rig.get()) {
    // Cleared so that the next flight does not inherit this one's motion.
    rb->SetVelocity({});
    rb->SetAngularVelocity({});
    rb->SetConstraints(engine::RigidbodyConstraints::None);
  }
  basketBallsPool.backToCache(ball.gameObject(), false);
}

void TMVBasketBallController::RemoveAllBallBasket() {
  // BallsInUse returns its own vector, so handing balls back cannot disturb this loop.
  for (TMVBasketBall* ball : BallsInUse()) RemoveBasketBall(*ball);
}

std::vector<TMVBasketBall*> TMVBasketBallController::BallsInUse() const {
  std::vector<TMVBasketBall*> out;
  for (const auto& ref : basketBallsPool.listInUse) {
    if (engine::GameObject* g = ref.get()) {
      if (auto* ball = g->GetComponent<TMVBasketBall>()) out.push_back(ball);
    }
  }
  return out;
}

}  // namespace kelvora
