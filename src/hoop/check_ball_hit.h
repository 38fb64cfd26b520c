// SPDX-License-Identifier: MIT
// CheckBallHit: on the rim; remembers the last ball that touched it, so the
// hoop can tell a rim shot from a clean one.
#pragma once

#include "engine/core/component.h"

namespace kelvora {

class CheckBallHit final : public engine::Component {
 public:
  void OnCollisionEnter(const engine::Collision& collision) override;
};

}  // namespace kelvora
