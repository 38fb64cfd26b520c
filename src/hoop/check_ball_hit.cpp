// SPDX-License-Identifier: MIT
// CheckBallHit: tells the hoop which ball touched the rim last.
#include "hoop/check_ball_hit.h"

#include "engine/core/game_object.h"
#include "hoop/hoop.h"

namespace kelvora {

void CheckBallHit::OnCollisionEnter(const engine::Collision& collision) {
  if (collision.tag.find("Ball") == std::string::npos) return;
  engine::GameObject* ball = collision.gameObject.get();
  Hoop* hoop = Hoop::instance.get();
  if (ball && hoop) hoop->ballIDHasHitRing = ball->GetInstanceID();
}

}  // namespace kelvora
