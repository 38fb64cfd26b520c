// SPDX-License-Identifier: MIT
#include "core/game_string_language.h"

#include "engine/core/game_object.h"
#include "engine/ui/text.h"

namespace kelvora {

void GameStringLanguage::Awake() { Apply(); }

void GameStringLanguage::Apply() {
  auto* label = GetComponent<engine::Text>();
  GameConfig* config = GameConfig::Instance();
  if (!label || !config) return;
  label->text = config->GetGameString(gameStringType);
}

}  // namespace kelvora
