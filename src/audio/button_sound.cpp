// SPDX-License-Identifier: MIT
// ButtonSound: the click handler that asks the audio manager for the button's effect.
#include "audio/button_sound.h"

#include "audio/audio_manager2.h"
#include "engine/core/game_object.h"
#include "engine/core/text.h"

namespace kelvora {

const char* ButtonTypeName(ButtonType type) {
  switch (type) {
    case ButtonType::se_bt_ok: return "se_bt_ok";
    case ButtonType::se_bt_cancel: return "se_bt_cancel";
    default: return "se_bt";
  }
}

namespace {

ButtonType TypeForName(const std::string& name) {
  const std::string lower = engine::text::ToLower(name);
  for (const char* word : {"close", "cancel", "exit", "back", "later", "nothanks"}) {
    if (lower.find(word) != std::string::npos) return ButtonType::se_bt_cancel;
  }
  for (const char* word : {"ok", "yes", "confirm", "play", "start", "unlock", "revival", "replay", "rate"}) {
    if (lower.find(word) != std::string::npos) return ButtonType::se_bt_ok;
  }
  return ButtonType::se_bt;
}

}  // namespace

void AddButtonSounds(engine::GameObject& root) {
  for (engine::Button* button : root.GetComponentsInChildren<engine::Button>(true)) {
    engine::GameObject& object = button->gameObject();
    if (object.GetComponent<ButtonSound>()) continue;
    object.AddComponent<ButtonSound>().buttonType = TypeForName(object.name);
  }
}

void AddButtonSounds(engine::Scene& scene) {
  for (engine::GameObject* root : scene.GetRootGameObjects()) AddButtonSounds(*root);
}

void ButtonSound::Start() {
  engine::Button* own = gameObject().GetComponent<engine::Button>();
  button = own;
  if (!own) return;
  engine::Ref<ButtonSound> self(this);
  listenerId_ = own->onClick.AddListener([self] {
    if (self) self->OnButtonClick();
  });
}

void ButtonSound::OnDestroy() {
  if (button && listenerId_) button->onClick.RemoveListener(listenerId_);
  listenerId_ = 0;
}

void ButtonSound::OnButtonClick() {
  if (AudioManager2* manager = AudioManager2::Instance()) manager->PlaySFX(ButtonTypeName(buttonType), "");
}

}  // namespace kelvora
