// SPDX-License-Identifier: MIT
// RevivalPopup: countdown, scores and stars, and the ways out.
#include "ads/revival_popup.h"

#include <algorithm>

#include "core/scene_controller_base.h"
#include "engine/core/runtime.h"

namespace kelvora {

// Offers a revival for a limited time and moves to the result scene when the offer is declined or
// runs out. Initialize wires the buttons, Show fills in the run's figures and starts
// timeCountDown, and Update only animates the radial image. The close button and the finished
// countdown both end in Hide, while OnWatchAds calls the base class's Hide directly so that the
// scene does not change.
void RevivalPopup::Initialize() {
  engine::Ref<RevivalPopup> self(this);
  if (engine::Button* b = closeButton.get()) {
    b->onClick.RemoveAllListeners();
    b->onClick.AddListener([self] {
      if (RevivalPopup* p = self.get()) p->Hide(false);
    });
  }
  if (engine::Button* b = watchAdsButton.get()) {
    b->onClick.RemoveAllListeners();
    b->onClick.AddListener([self] {
      if (RevivalPopup* p = self.get()) p->OnWatchAds();
    });
  }
  BasePopupWindow::Initialize();
}

void RevivalPopup::Show(const std::string& /*songName*/, int currentScore, int highScore, int numStar,
                        float /*speed*/) {
  BasePopupWindow::Show();
  timeRemain = kCountdownSeconds;
  if (engine::UiImage* img = timeImage.get()) img->fillAmount = 1;
  if (engine::Text* t = currentScoreText.get()) t->text = "Reach score: " + std::to_string(currentScore);
  if (engine::Text* t = bestScoreText.get()) t->text = "Best score: " + std::to_string(highScore);
  if (engine::GameObject* s = star1.get()) s->SetActive(numStar > 0);
  if (engine::GameObject* s = star2.get()) s->SetActive(numStar > 1);
  if (engine::GameObject* s = star3.get()) s->SetActive(numStar > 2);
  if (TimeCountDown* cd = timeCountDown.get()) {
    engine::Ref<RevivalPopup> self(this);
    cd->StartRun(kCountdownSeconds, [self](bool) {
      if (RevivalPopup* p = self.get()) p->Hide(false);
    });
  }
}

void RevivalPopup::Update() {
  if (timeRemain <= 0) return;
  timeRemain -= engine::Time::deltaTime();
  // With 2 seconds left the fill is 2 / 5 = 0.4; the clamp covers the last frame, where timeRemain
  // can drop below zero.
  if (engine::UiImage* img = timeImage.get()) img->fillAmount = std::max(0.0f, timeRemain / kCountdownSeconds);
}

void RevivalPopup::Hide(bool immediately) {
  // Read before the base class closes the popup, because the scene change below depends on the
  // state at entry.
  const bool wasOpen = IsOpen;
  if (TimeCountDown* cd = timeCountDown.get()) cd->Stop();
  // The controller is read before the popup closes: closing may deactivate what leads to it.
  SceneControllerBase* controller = sceneController();
  BasePopupWindow::Hide(immediately);
  timeRemain = 0;
  if (wasOpen && controller) controller->ChangeScene(kResultSceneName, false);
}

void RevivalPopup::OnWatchAds() {
  if (TimeCountDown* cd = timeCountDown.get()) cd->Stop();
  BasePopupWindow::Hide(false);
  timeRemain = 0;
  // Runs a copy, so the callback can replace or clear onWatchAds without destroying the function
  // being executed.
  if (std::function<void()> fn = onWatchAds) fn();
}

}  // namespace kelvora
