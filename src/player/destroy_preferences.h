// SPDX-License-Identifier: MIT
// DestroyPreferences: wipes the whole preference store when its scene starts, if the scene says so.
#pragma once

#include "engine/core/component.h"

namespace kelvora {

class DestroyPreferences : public engine::Component {
 public:
  bool destroyPreferences = false;

  void Start() override;
};

}  // namespace kelvora
