// SPDX-License-Identifier: MIT
// TMVGameRevivalUI: the screen a lost ball opens — watch a rewarded advertisement to carry on,
// or, once its 3-second countdown has run out, leave to the result.
#pragma once

#include <string>

#include "core/game_behaviour.h"
#include "engine/core/object.h"
#include "engine/ui/text.h"
#include "ui/time_count_down.h"

namespace kelvora {

class TMVGameRevivalUI : public GameBehaviour {
 public:
  static constexpr float kCountDownSeconds = 3;
  static constexpr const char* kNoAdsToast = "No ads or internet avaiable now! Please try later!";

  engine::Ref<engine::Text> songNameText;
  engine::Ref<TimeCountDown> timeRemainText;
  engine::Ref<engine::GameObject> exitButton;

  void Show(const std::string& songName);
  void Hide();
  // The revival button: a rewarded advertisement, then the start overlay to resume.
  void OnRevival();
  // The exit button: the result screen.
  void OnExit();

  bool isShown() const;

  // The two answers of the rewarded advertisement.
  void OnRewardedAdWatched();
  void OnRewardedAdFailed();
};

}  // namespace kelvora
