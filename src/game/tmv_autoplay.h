// SPDX-License-Identifier: MIT
// TMVAutoPlay: a bot that plays like a good player — puts a finger down to start, then drags
// the ring under each arriving ball, through the same touch input a person uses.
#pragma once

#include <cstdint>

#include "core/game_behaviour.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace kelvora {

class TMVBasketBall;
class TMVGameController;
class MouseDrag;

class TMVAutoPlay : public GameBehaviour {
 public:
  // The finger used; the game reads only the first touch.
  static constexpr int kFinger = 0;

  void Update() override;

  // The ball the ring should be under now: the next to arrive that has not yet dropped through
  // the ring's height; null when none is in the air.
  TMVBasketBall* NextBall() const;

 private:
  bool Resolve();
  void Press(engine::Vector2 at);
  void MoveTo(engine::Vector2 at);
  void Release();

  engine::Ref<TMVGameController> game_;
  engine::Ref<MouseDrag> holder_;
  bool down_ = false;
  engine::Vector2 finger_;
  std::uint64_t lastMoveFrame_ = 0;
};

}  // namespace kelvora
