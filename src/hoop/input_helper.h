// SPDX-License-Identifier: MIT
// InputHelper: moves its object over the court towards the point under the
// first finger, smoothly.
#pragma once

#include <optional>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace kelvora {

class InputHelper final : public engine::Component {
 public:
  float speed = 1;
  // When set, the target is kept inside this x/z rectangle (world units), so
  // the hoop cannot be dragged off the court.
  std::optional<engine::Vector2> boundsMin, boundsMax;

  void Update() override;
};

}  // namespace kelvora
