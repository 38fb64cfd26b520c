// SPDX-License-Identifier: MIT
// ButtonSound: the click handler that asks the audio manager for the button's effect.
#include "audio/button_sound.h"

#include "audio/audio_manager2.h"
#include "engine/core/game_object.h"

namespace kelvora {

const char* ButtonTypeName(ButtonType type) {
  switch (type) {
    case ButtonType::se_bt_ok: return "se_bt_ok";
    case ButtonType::se_bt_cancel: return "se_bt_cancel";
    default: return "se_bt";
  }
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
