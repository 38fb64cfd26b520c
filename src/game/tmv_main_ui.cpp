// SPDX-License-Identifier: MIT
// TMVMainUI: the start overlay.
#include "game/tmv_main_ui.h"

#include "game/tmv_game_controller.h"
#include "game/tmv_main_controller.h"

namespace kelvora {

void TMVMainUI::ShowMainMenu() { gameObject().SetActive(true); }
void TMVMainUI::HideMainMenu() { gameObject().SetActive(false); }

void TMVMainUI::StartNewGame() {
  HideMainMenu();
  if (TMVMainController* main = TMVMainController::Instance(); main && main->gameController) {
    main->gameController->StartGame();
  }
}

}  // namespace kelvora
