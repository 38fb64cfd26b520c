// SPDX-License-Identifier: MIT
// TMVBasketBall: one ball's flight from the far end of a lane onto the ring (a jump arc and a
// spin on tweens), its contacts with the rim, the score trigger, the floor and the miss zone.
#pragma once

#include <cstdint>

#include "core/game_behaviour.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/physics/rigidbody.h"
#include "engine/tween/ease.h"

namespace kelvora {

class TMVGameController;

class TMVBasketBall : public GameBehaviour {
 public:
  engine::Vector3 startPos;
  engine::Vector3 targetPos;
  engine::Ref<TMVGameController> controller;
  engine::Ease easeType = engine::Ease::Linear;
  engine::Ref<engine::Rigidbody> rig;
  engine::Ref<engine::GameObject> tTrailPefect;
  int currentLane = 2;
  int currentDirection = 0;
  bool isMoving = false;
  float timePlay = 0;  // launch time of the flight, seconds on the song's time line
  // Touches of the rim in this flight. The rim is built of many pieces; rolling from one to the
  // next while still touching the rim is one touch, not a bounce on each piece.
  int bounceTimes = 0;
  bool hasScore = false;
  // Movement the body is held to on each flight (set again at every launch, since a ball given
  // back to the pool has its constraints cleared). Once the ball leaves its tweens these decide
  // how it can move off the rim.
  engine::RigidbodyConstraints flightConstraints = engine::RigidbodyConstraints::None;

  // Seconds of flight already behind the ball when it is launched: a beat released part-way
  // into a frame flies on from where it would be had it left exactly on time, so it lands on
  // the beat rather than up to a frame late. 0 flies the whole arc.
  float flightTimeOffset = 0;
  // The beat this flight lands on (seconds on the song's time line).
  float beatTime = 0;

  void Awake() override;

  void SetController(TMVGameController* c) { controller = c; }
  void Init(int lane, int direction, float timePlay, engine::Vector3 startPos, engine::Vector3 targetPos,
            bool isEnableTrail2);
  void StartMoving();
  void Moving();
  // Stops the flight's tweens (jump and spin); the ball then moves by physics alone.
  void KillFlight();

  // Seconds flown in the current flight (0 … TIME_MOVING), as the flight tween last set it.
  float flightTime() const { return flightTime_; }
  // Counts launches of this ball, so observers can tell one flight from the next.
  std::uint64_t flightSerial() const { return flightSerial_; }
  // The arc's point after `seconds` of flight from startPos to targetPos.
  engine::Vector3 ArcPosition(float seconds) const;

  void OnCollisionEnter(const engine::Collision& collision) override;
  void OnCollisionExit(const engine::Collision& collision) override;
  void OnTriggerEnter(const engine::TriggerContact& contact) override;

 private:
  void PushOffRim();

  float flightTime_ = 0;
  int rimPiecesTouching_ = 0;
  std::uint64_t flightSerial_ = 0;
};

}  // namespace kelvora
