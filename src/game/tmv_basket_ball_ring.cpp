// SPDX-License-Identifier: MIT
// TMVBasketBallRing: score shake, particles and reset.
#include "game/tmv_basket_ball_ring.h"

#include "engine/tween/shortcuts.h"
#include "engine/tween/tweens.h"

namespace kelvora {

// Plays the shake and particle burst of a score on the ring, and puts ring and holder back at
// rest.
void TMVBasketBallRing::PlayShakeEff(bool isPerfect) {
  engine::Tweens::Kill(&transform());
  if (particle) particle->Stop(true);
  if (particleSmall) particleSmall->Stop(true);
  // Back to rest once the old shake is killed; a score within 0.3 s of the last would otherwise
  // start its shake from a displaced ring.
  transform().localPosition = engine::Vector3::zero();
  const engine::Vector3 strength = isPerfect ? engine::Vector3{0.2f, 0.4f, 0} : engine::Vector3{0.1f, 0.2f, 0};
  engine::DOShakePosition(transform(), 0.3f, strength, 10, 180, false, true);
  if (isPerfect) {
    if (particle) particle->Emit(kPerfectBurst);
  } else if (particleSmall) {
    particleSmall->Emit(kSmallBurst);
  }
}

void TMVBasketBallRing::Reset() {
  transform().localPosition = engine::Vector3::zero();
  // The holder carries the lane position, separate from the ring's own shake offset.
  if (engine::Transform* holder = transform().parent()) holder->localPosition = kHolderRestPosition;
  if (particle) particle->Stop();
}

}  // namespace kelvora
