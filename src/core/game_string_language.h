// SPDX-License-Identifier: MIT
// GameStringLanguage: a label placed in a scene that shows one text of the game's text table in
// the device language, taken once when the label is created.
#pragma once

#include "core/game_config.h"
#include "engine/core/component.h"

namespace kelvora {

class GameStringLanguage : public engine::Component {
 public:
  GameConfig::GAME_STRING gameStringType = GameConfig::GAME_STRING::LOADING_TEXT_1;

  GameStringLanguage() = default;
  // Scenes pass the key when they add the component, so the label has it at creation:
  // AddComponent<GameStringLanguage>(GameConfig::GAME_STRING::TAB_ALL_SONG).
  explicit GameStringLanguage(GameConfig::GAME_STRING type) : gameStringType(type) {}

  void Awake() override;
  // Puts the text of gameStringType into this object's label.
  void Apply();
};

}  // namespace kelvora
