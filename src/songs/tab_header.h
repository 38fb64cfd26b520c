// SPDX-License-Identifier: MIT
// TabHeader: a two-state label (selected / not selected) for tabs and marks, shown by swapping
// two scene objects.
#pragma once

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/ui/text.h"

namespace kelvora {

class TabHeader : public engine::Component {
 public:
  // Its scene value is the state applied at start.
  bool active = false;
  engine::Ref<engine::GameObject> objActive;
  engine::Ref<engine::GameObject> objInActive;
  engine::Ref<engine::Text> text;  // placed with the tab; nothing writes it

  void setActive(bool isActive);
  void Start() override;
};

}  // namespace kelvora
