// SPDX-License-Identifier: MIT
// RevivalPopup: the revival offer as a popup — the run's score, best score and stars, a
// five-second radial countdown that leads to the result scene, and a watch-ads button.
#pragma once

#include <functional>
#include <string>

#include "engine/core/object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "ui/base_popup_window.h"
#include "ui/time_count_down.h"

namespace kelvora {

class RevivalPopup : public BasePopupWindow {
 public:
  static constexpr float kCountdownSeconds = 5.0f;
  static constexpr const char* kResultSceneName = "SceneResult";

  // Set in the template.
  engine::Ref<engine::Button> closeButton;
  engine::Ref<engine::Button> watchAdsButton;
  engine::Ref<engine::UiImage> timeImage;  // radial fill, full at the start
  engine::Ref<engine::Text> currentScoreText;
  engine::Ref<engine::Text> bestScoreText;
  engine::Ref<engine::GameObject> star1;
  engine::Ref<engine::GameObject> star2;
  engine::Ref<engine::GameObject> star3;
  engine::Ref<TimeCountDown> timeCountDown;
  float timeRemain = 0;  // seconds
  // Runs after the watch-ads button has closed the popup (the caller shows the ad).
  std::function<void()> onWatchAds;

  void Initialize() override;
  using BasePopupWindow::Show;
  // songName and speed are accepted for the callers' sake and not shown.
  void Show(const std::string& songName, int currentScore, int highScore, int numStar, float speed);
  // Closes and goes to the result scene (without adding to the scene history). A popup that is
  // not open only stays closed: hiding every popup of a scene must not leave the scene.
  void Hide(bool immediately) override;
  void OnWatchAds();

  void Update() override;
};

}  // namespace kelvora
