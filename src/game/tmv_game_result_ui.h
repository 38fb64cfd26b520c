// SPDX-License-Identifier: MIT
// TMVGameResultUI: the result screen, where a finished run is recorded (coins by stars and their
// log, best score and stars, experience, the score sent to the backend, analytics) and from
// which the player replays or goes home.
#pragma once

#include <string>

#include "core/game_behaviour.h"
#include "engine/core/object.h"
#include "engine/ui/text.h"

namespace kelvora {

class TMVResultCardEffect;

class TMVGameResultUI : public GameBehaviour {
 public:
  // Game-time seconds between a three-star result and the rating prompt's chance.
  static constexpr float kRatePromptDelay = 0.5f;

  engine::Ref<engine::Text> songNameText;
  engine::Ref<engine::Text> scoreText;
  engine::Ref<engine::Text> bestScoreText;
  engine::Ref<engine::Text> coinText;  // inside an object shown only when coins were earned
  engine::Ref<engine::GameObject> star1;
  engine::Ref<engine::GameObject> star2;
  engine::Ref<engine::GameObject> star3;
  // The card's reveal (stars in turn, the score counting up, the run's details); optional.
  engine::Ref<TMVResultCardEffect> cardEffect;

  // Shows the run and records it.
  void Show(const std::string& songID, const std::string& songName, int score, int star);
  void Hide();
  bool isShown() const;

  void OnReplay();
  void OnBackToMainMenu();
  // After an interstitial request: the short loading overlay when an advertisement was shown.
  void OnShowAds(bool isShow);

  // Coins a run with `star` stars earns under the current configuration; 0 for no star or a
  // star count the configured table does not cover.
  static int CoinsForStars(int star);
  // Position in the lane-change table of the first row whose experience range holds `exp`;
  // -1 when none does.
  static int ChangeLaneLevelOf(int exp);

 private:
  void ShowRatePromptChance();
};

}  // namespace kelvora
