// SPDX-License-Identifier: MIT
// BasketBall: on every ball of the hoop-shooting mode; keeps the ball's spin
// within what a thrown ball can have.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace kelvora {

class BasketBall final : public engine::Component {
 public:
  // Radians per second; the shot's spin impulse would otherwise spin a light
  // ball at thousands of turns a second.
  static constexpr float kMaxAngularVelocity = 7;

  int currentLane = 0;
  int ballType = 0;
  engine::Vector3 posStart, posEnd;

  void SetInfo(int lane, int type) {
    currentLane = lane;
    ballType = type;
  }
  void FixedUpdate() override;
};

}  // namespace kelvora
