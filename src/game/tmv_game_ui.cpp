// SPDX-License-Identifier: MIT
// TMVGameUI: score, progress bar, stars and loading text of the in-game display.
#include "game/tmv_game_ui.h"

#include <algorithm>

#include "engine/tween/shortcuts.h"
#include "engine/tween/tweens.h"

namespace kelvora {

void TMVGameUI::Show() { gameObject().SetActive(true); }
void TMVGameUI::Hide() { gameObject().SetActive(false); }

void TMVGameUI::UpdateScoreUI(int score) {
  if (scoreText) scoreText->text = std::to_string(score);
}

void TMVGameUI::UpdateProgressStar(float progress) {
  if (!progressStar) return;
  progressStar->sizeDelta.x = progressWidth * std::clamp(progress, 0.0f, 1.0f);
}

void TMVGameUI::UpdateStarUI(int star) {
  const engine::Ref<engine::GameObject> stars[3] = {star1, star2, star3};
  for (int i = 0; i < 3; ++i) {
    if (stars[i]) stars[i]->SetActive(star > i);
  }
  if (star < 1 || star > 3 || !stars[star - 1]) return;
  engine::Transform& t = stars[star - 1]->transform();
  engine::Tweens::Kill(&t);
  t.localScale = engine::Vector3::zero();
  engine::Tweens::Sequence()
      .Append(engine::DOScale(t, 3.0f, 0.15f))
      .Append(engine::DOScale(t, 1.0f, 0.15f))
      .SetTarget(static_cast<const engine::Object*>(&t));
}

void TMVGameUI::PlayScoreBonusTextEffect(int state, const std::string& extraText) {
  if (scoreBonusText) scoreBonusText->PlayEffectByState(state, extraText);
}

void TMVGameUI::ShowLoadingText() {
  if (loadingTextObj) loadingTextObj->SetActive(true);
}

void TMVGameUI::HideLoadingText() {
  if (loadingTextObj) loadingTextObj->SetActive(false);
}

}  // namespace kelvora
