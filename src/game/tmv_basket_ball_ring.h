// SPDX-License-Identifier: MIT
// TMVBasketBallRing: the ring inside its holder: the four rim marks the rim push reads, the
// shake and particles of a score, and the reset to the middle lane.
#pragma once

#include "core/game_behaviour.h"
#include "engine/core/object.h"
#include "engine/core/transform.h"
#include "engine/render/particle_system.h"

namespace kelvora {

class TMVBasketBallRing : public GameBehaviour {
 public:
  // Holder position of the middle lane (world units, relative to the holder's parent).
  static constexpr engine::Vector3 kHolderRestPosition{0, -2.5f, 0};
  // Particles of one score burst.
  static constexpr int kPerfectBurst = 48;
  static constexpr int kSmallBurst = 18;

  engine::Ref<engine::Transform> posLeft1;   // outer edge of the left rim (smallest x)
  engine::Ref<engine::Transform> posLeft2;   // inner edge of the left rim
  engine::Ref<engine::Transform> posRight2;  // inner edge of the right rim
  engine::Ref<engine::Transform> posRight1;  // outer edge of the right rim (largest x)
  engine::Ref<engine::ParticleSystem> particle;       // perfect score
  engine::Ref<engine::ParticleSystem> particleSmall;  // any other score

  void PlayShakeEff(bool isPerfect);
  void Reset();
};

}  // namespace kelvora
