// SPDX-License-Identifier: MIT
// TMVGameUI: the in-game display — score, star progress bar, three stars, the loading text and
// the floating grade text.
#pragma once

#include <string>

#include "core/game_behaviour.h"
#include "engine/core/object.h"
#include "engine/core/transform.h"
#include "engine/ui/text.h"
#include "game/text_bonus_effect.h"

namespace kelvora {

class TMVGameUI : public GameBehaviour {
 public:
  engine::Ref<TextBonusEffect> scoreBonusText;
  engine::Ref<engine::Text> scoreText;
  engine::Ref<engine::RectTransform> progressStar;  // the bar's filled part; its width shows progress
  engine::Ref<engine::GameObject> star1;
  engine::Ref<engine::GameObject> star2;
  engine::Ref<engine::GameObject> star3;
  engine::Ref<engine::GameObject> loadingTextObj;
  float progressWidth = 1165;  // interface units of the full bar

  void Show();
  void Hide();
  void UpdateScoreUI(int score);
  // A progress past the end (the run's last second counts extra) draws the full bar.
  void UpdateProgressStar(float progress);
  void UpdateStarUI(int star);
  void PlayScoreBonusTextEffect(int state, const std::string& extraText);
  void ShowLoadingText();
  void HideLoadingText();
};

}  // namespace kelvora
