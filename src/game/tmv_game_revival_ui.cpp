// SPDX-License-Identifier: MIT
// TMVGameRevivalUI: countdown, revival by rewarded advertisement, and the way out to the result.
#include "game/tmv_game_revival_ui.h"

#include "ads/ads_manager.h"
#include "engine/core/debug.h"
#include "game/tmv_game_controller.h"
#include "game/tmv_main_controller.h"
#include "game/tmv_main_ui.h"
#include "ui/toast.h"

namespace kelvora {

void TMVGameRevivalUI::Show(const std::string& songName) {
  gameObject().SetActive(true);
  if (songNameText) songNameText->text = songName;
  if (exitButton) exitButton->SetActive(false);
  if (timeRemainText) {
    engine::Ref<engine::GameObject> exit = exitButton;
    engine::Ref<TimeCountDown> countdown = timeRemainText;
    // The countdown only uncovers the way out; the player still chooses. It ends one step
    // past zero, which would otherwise stay on the label.
    timeRemainText->StartRun(kCountDownSeconds, [exit, countdown](bool) {
      if (countdown) countdown->setText("0");
      if (exit) exit->SetActive(true);
    });
  } else if (exitButton) {
    exitButton->SetActive(true);
  }
}

void TMVGameRevivalUI::Hide() {
  if (timeRemainText) timeRemainText->Stop();
  gameObject().SetActive(false);
}

bool TMVGameRevivalUI::isShown() const { return gameObject().activeSelf(); }

void TMVGameRevivalUI::OnRevival() {
  AdsManager* ads = AdsManager::Instance();
  if (!ads) {
    OnRewardedAdFailed();
    return;
  }
  engine::Ref<TMVGameRevivalUI> self(this);
  ads->ShowRewardedAd(
      [self] {
        if (self) self->OnRewardedAdWatched();
      },
      [self] {
        if (self) self->OnRewardedAdFailed();
      });
}

void TMVGameRevivalUI::OnRewardedAdWatched() {
  // An answer that comes after the player left (or from a second request) must not revive a
  // run whose result is already recorded.
  if (!isShown()) return;
  Hide();
  TMVMainController* main = TMVMainController::Instance();
  if (!main) return;
  if (main->mainUI) main->mainUI->ShowMainMenu();
  if (main->gameController) main->gameController->Revival();
}

void TMVGameRevivalUI::OnRewardedAdFailed() {
  if (ToastManager* toasts = ToastManager::Instance()) toasts->showToast(kNoAdsToast, false, nullptr);
}

void TMVGameRevivalUI::OnExit() {
  if (!isShown()) return;
  Hide();
  if (TMVMainController* main = TMVMainController::Instance()) main->ShowGameOver();
}

}  // namespace kelvora
