// SPDX-License-Identifier: MIT
// TMVPauseUI: the pause popup and its countdown.
#include "game/tmv_pause_ui.h"

#include <cmath>
#include <string>

#include "engine/core/runtime.h"
#include "game/tmv_game_controller.h"
#include "game/tmv_main_controller.h"
#include "game/tmv_main_ui.h"

namespace kelvora {

bool TMVPauseUI::Open() {
  if (open_ || !gameController || !gameController->PauseGame()) return false;
  open_ = true;
  counting_ = false;
  if (pauseButton) pauseButton->SetActive(false);
  if (popup) popup->SetActive(true);
  if (buttons) buttons->SetActive(true);
  if (countdownText) countdownText->gameObject().SetActive(false);
  return true;
}

void TMVPauseUI::Resume() {
  if (!open_ || counting_) return;
  counting_ = true;
  countdownEndsAt_ = engine::Time::unscaledTime() + kCountdownSeconds;
  if (buttons) buttons->SetActive(false);
  if (countdownText) {
    countdownText->gameObject().SetActive(true);
    countdownText->text = std::to_string(static_cast<int>(kCountdownSeconds));
  }
}

void TMVPauseUI::Restart() {
  if (!open_) return;
  Close();
  if (!gameController) return;
  gameController->ResumeGame();
  gameController->Replay();
  if (TMVMainController* main = TMVMainController::Instance(); main && main->mainUI) main->mainUI->ShowMainMenu();
}

void TMVPauseUI::Home() {
  if (!open_) return;
  Close();
  // Time runs again before the scene goes: the next scene starts on a normal clock.
  if (gameController) gameController->ResumeGame();
  if (TMVMainController* main = TMVMainController::Instance()) main->ChangeScene("SceneHome", true);
}

void TMVPauseUI::Close() {
  open_ = counting_ = false;
  if (popup) popup->SetActive(false);
}

void TMVPauseUI::Update() {
  const bool playing = gameController && gameController->gameState == TMVGameController::PLAYING;
  if (pauseButton && pauseButton->activeSelf() != playing) pauseButton->SetActive(playing);
  if (!counting_) return;
  const double left = countdownEndsAt_ - engine::Time::unscaledTime();
  if (left > 0) {
    if (countdownText) countdownText->text = std::to_string(static_cast<int>(std::ceil(left)));
    return;
  }
  Close();
  if (gameController) gameController->ResumeGame();
}

void TMVPauseUI::OnDestroy() {
  // A scene left while paused must not leave the game's time standing still.
  if (open_ && gameController) gameController->ResumeGame();
}

}  // namespace kelvora
