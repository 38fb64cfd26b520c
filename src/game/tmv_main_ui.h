// SPDX-License-Identifier: MIT
// TMVMainUI: the start overlay shown before each start and resume; a touch or its start button
// starts the run.
#pragma once

#include "core/game_behaviour.h"

namespace kelvora {

class TMVMainUI : public GameBehaviour {
 public:
  void ShowMainMenu();
  void HideMainMenu();
  // The start button: hides the overlay, then starts the run.
  void StartNewGame();
};

}  // namespace kelvora
