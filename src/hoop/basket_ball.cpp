// SPDX-License-Identifier: MIT
// BasketBall: caps the ball's spin.
#include "hoop/basket_ball.h"

#include "engine/core/game_object.h"
#include "engine/physics/rigidbody.h"

namespace kelvora {

void BasketBall::FixedUpdate() {
  engine::Rigidbody* body = GetComponent<engine::Rigidbody>();
  if (!body || body->isKinematic()) return;
  const engine::Vector3 w = body->angularVelocity();
  const float m = w.Magnitude();
  if (m > kMaxAngularVelocity) body->SetAngularVelocity(w * (kMaxAngularVelocity / m));
}

}  // namespace kelvora
