// SPDX-License-Identifier: MIT
#include "core/game_main_controller.h"

namespace kelvora {

void GameMainController::BackToHomeScreen() { ChangeScene("SceneHome", false); }

}  // namespace kelvora
