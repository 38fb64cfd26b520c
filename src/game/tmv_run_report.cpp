// SPDX-License-Identifier: MIT
// TMVRunReport: per-ball arrival times and grades, the run's outcome, the JSON file.
#include "game/tmv_run_report.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/game_config.h"
#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/core/runtime.h"
#include "game/text_bonus_effect.h"
#include "game/tmv_basket_ball.h"
#include "game/tmv_basket_ball_controller.h"
#include "game/tmv_basket_ball_ring.h"
#include "game/tmv_game_controller.h"
#include "game/tmv_game_result_ui.h"
#include "game/tmv_main_controller.h"
#include "game/tmv_music_controller.h"

namespace kelvora {

namespace {

const char* StateName(int state) {
  switch (state) {
    case TMVGameController::PREPARING:
      return "PREPARING";
    case TMVGameController::PLAYING:
      return "PLAYING";
    case TMVGameController::PAUSE:
      return "PAUSE";
    default:
      return "GAME_OVER";
  }
}

}  // namespace

const char* GradeName(int scoreState) {
  switch (scoreState) {
    case TextBonusEffect::STATE_PERFECT:
      return "perfect";
    case TextBonusEffect::STATE_GOOD:
      return "good";
    default:
      return "cool";
  }
}

void TMVRunReport::Start() { Attach(); }

bool TMVRunReport::Attach() {
  if (attached_) return true;
  game_ = engine::FindObjectOfType<TMVGameController>();
  if (!game_ || !game_->ballController) return false;
  attached_ = true;
  engine::Ref<TMVRunReport> self(this);
  auto chainLaunch = game_->ballController->onBallLaunched;
  game_->ballController->onBallLaunched = [self, chainLaunch](TMVBasketBall& ball) {
    if (chainLaunch) chainLaunch(ball);
    if (!self) return;
    BallRecord r;
    r.beat = ball.beatTime;
    r.ball = &ball;
    r.flight = ball.flightSerial();
    r.lastAudio = self->AudioPosition();
    r.lastY = ball.transform().position().y;
    r.lastFlight = ball.flightTime();
    self->balls_.push_back(r);
  };
  auto chainScore = game_->onBallScored;
  game_->onBallScored = [self, chainScore](const TMVBasketBall& ball, int state) {
    if (chainScore) chainScore(ball, state);
    if (!self) return;
    if (BallRecord* r = self->Find(ball)) r->grade = GradeName(state);
  };
  auto chainLost = game_->onBallLost;
  game_->onBallLost = [self, chainLost](const TMVBasketBall& ball) {
    if (chainLost) chainLost(ball);
    if (!self) return;
    if (BallRecord* r = self->Find(ball)) r->grade = "lost";
  };
  return true;
}

TMVRunReport::BallRecord* TMVRunReport::Find(const TMVBasketBall& ball) {
  for (auto it = balls_.rbegin(); it != balls_.rend(); ++it) {
    if (it->ball.get() == &ball && it->flight == ball.flightSerial()) return &*it;
  }
  return nullptr;
}

double TMVRunReport::AudioPosition() const {
  const TMVMusicController* music = game_ ? game_->musicController.get() : nullptr;
  const engine::AudioSource* source = music ? music->audio() : nullptr;
  return source ? source->time() : 0.0;
}

void TMVRunReport::LateUpdate() {
  if (!Attach()) return;
  TMVGameController& game = *game_;
  // A replay starts a new run (a revival carries on the same one).
  if (lastState_ == TMVGameController::GAME_OVER && game.gameState == TMVGameController::PREPARING &&
      game.revivalTime == 0 && game.score == 0) {
    balls_.clear();
    stoppedAt_ = -1;
  }

  const double audioNow = AudioPosition();
  const double steadyNow =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  const TMVBasketBallRing* ring = game.ballRingController.get();
  const engine::Transform* holder = ring ? ring->transform().parent() : nullptr;
  const float ringY = holder ? holder->position().y : TMVBasketBallRing::kHolderRestPosition.y;
  const float frame = engine::Time::deltaTime();
  bool inAir = false;
  for (BallRecord& r : balls_) {
    if (!r.tracking) continue;
    TMVBasketBall* ball = r.ball.get();
    if (!ball || ball->flightSerial() != r.flight || !ball->gameObject().activeInHierarchy()) {
      r.tracking = false;
      continue;
    }
    const float y = ball->transform().position().y;
    if (r.lastY > ringY && y <= ringY) {
      double fraction = (r.lastY - ringY) / (r.lastY - y);
      // On its arc the ball's height is a curve, not a line, and the arc stops exactly at the
      // ring's height: find where in the frame it got there from the flight's own clock.
      const float flight = ball->flightTime();
      if (frame > 0 && flight >= TMVBasketBallController::TIME_MOVING && ball->targetPos.y == ringY &&
          r.lastFlight < TMVBasketBallController::TIME_MOVING) {
        fraction = (TMVBasketBallController::TIME_MOVING - r.lastFlight) / frame;
      }
      r.arrival = r.lastAudio + (audioNow - r.lastAudio) * std::clamp(fraction, 0.0, 1.0);
      r.arrivalSteady = r.lastSteady + (steadyNow - r.lastSteady) * std::clamp(fraction, 0.0, 1.0);
      r.tracking = false;
      continue;
    }
    r.lastY = y;
    r.lastAudio = audioNow;
    r.lastSteady = steadyNow;
    r.lastFlight = ball->flightTime();
    inAir = true;
  }

  // The run has ended once its result is on screen; the revival offer is only a pause in it.
  const TMVMainController* main = TMVMainController::Instance();
  const bool ended = game.gameState == TMVGameController::GAME_OVER && main && main->gameResultUI &&
                     main->gameResultUI->isShown();
  if (ended && stoppedAt_ < 0) {
    stoppedAt_ = engine::Time::time();
    Write();
  }
  lastState_ = game.gameState;
  if (quitWhenStopped && stoppedAt_ >= 0 && (!inAir || engine::Time::time() - stoppedAt_ > kQuitGrace)) {
    Write();
    quitWhenStopped = false;
    engine::Application::Quit();
  }
}

void TMVRunReport::OnApplicationQuit() { Write(); }
void TMVRunReport::OnDestroy() {
  if (attached_) Write();
}

void TMVRunReport::Snapshot() {
  if (const TMVMainController* main = TMVMainController::Instance()) summary_.songId = main->songID;
  if (const TMVGameController* game = game_.get()) {
    summary_.state = game->gameState;
    summary_.score = game->score;
    summary_.stars = game->currentStar;
    summary_.revivals = game->revivalTime;
  }
}

nlohmann::ordered_json TMVRunReport::ToJson() const {
  // The scene may already be gone at quit: the last values seen stand for it.
  const_cast<TMVRunReport*>(this)->Snapshot();
  nlohmann::ordered_json out;
  out["song_id"] = summary_.songId;
  out["state"] = StateName(summary_.state);
  out["score"] = summary_.score;
  out["stars"] = summary_.stars;
  out["revivals"] = summary_.revivals;
  const double delay = GameConfig::Current().GetDelayMusicTime();
  auto balls = nlohmann::ordered_json::array();
  for (const BallRecord& r : balls_) {
    nlohmann::ordered_json b;
    b["beat"] = r.beat;
    if (r.arrival) {
      b["arrival"] = *r.arrival;
      b["error_ms"] = (*r.arrival - (static_cast<double>(r.beat) + delay)) * 1000.0;
    } else {
      b["arrival"] = nullptr;
      b["error_ms"] = nullptr;
    }
    b["grade"] = r.grade;
    balls.push_back(std::move(b));
  }
  out["balls"] = std::move(balls);
  return out;
}

bool TMVRunReport::Write() const {
  if (path.empty()) return true;
  const std::string text = ToJson().dump(2) + "\n";
  if (auto written = engine::WriteFileAtomically(path, text); !written) {
    engine::Debug::LogError("Cannot write the run report " + path + ": " + written.error().message);
    return false;
  }
  return true;
}

}  // namespace kelvora
