// SPDX-License-Identifier: MIT
// ButtonSound: plays the click effect of its button type whenever the button on its object is clicked.
#pragma once

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/ui/selectable.h"

namespace kelvora {

enum class ButtonType { se_bt = 0, se_bt_ok = 1, se_bt_cancel = 2 };

// The effect's resource name: "se_bt", "se_bt_ok" or "se_bt_cancel".
const char* ButtonTypeName(ButtonType type);

// Gives every button under `root` (inactive ones too) that has none its click sound: closing,
// declining and cancelling buttons the cancel effect, confirming and playing ones the ok
// effect, the rest the plain one. Scene and popup builders call it on what they built.
void AddButtonSounds(engine::GameObject& root);
void AddButtonSounds(engine::Scene& scene);
// A prefab builder whose buttons get their sounds.
template <class Builder>
auto WithButtonSounds(Builder build) {
  return [build](engine::Transform* parent) -> engine::GameObject& {
    engine::GameObject& root = build(parent);
    AddButtonSounds(root);
    return root;
  };
}

class ButtonSound : public engine::Component {
 public:
  ButtonType buttonType = ButtonType::se_bt;
  engine::Ref<engine::Button> button;

  void Start() override;
  void OnDestroy() override;
  void OnButtonClick();

 private:
  int listenerId_ = 0;
};

}  // namespace kelvora
