// SPDX-License-Identifier: MIT
// GameManager: runs a game of the hoop-shooting mode — the start and game-over
// menus, the time game's countdown, the score game's levels and the best score.
#pragma once

#include <string>

#include "core/so_game_main_settings.h"
#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/ui/text.h"
#include "hoop/class_event.h"
#include "hoop/game_type.h"

namespace kelvora {

class GameManager final : public engine::Component {
 public:
  // The best score of time games.
  static constexpr const char* kBestScoreKey = "Best(basketball)";
  // Game seconds before the end menus show.
  static constexpr float kTimeGameEndDelay = 3;
  static constexpr float kScoreGameEndDelay = 2;

  static inline engine::Ref<GameManager> instance;
  static inline bool inStartMenu = false;
  static inline int score = 0;

  engine::Ref<engine::GameObject> GameOverMenu, StartMenu, HUDCanvas, MAINCanvas, IconBallMissed;
  engine::Ref<engine::Text> Score, BestScore, timeObject, scoreEnd;
  SOGameMainSettings MainGameSettings;

  GameType gameTypeModus = GameType::TimeMode;
  float time = 0;  // seconds left in a time game
  bool gameOver = false;
  int scoreToNextLevel = 10;
  int maxDifficulty = 5;
  int difficultyLevel = 0;

  static inline ClassEvent<> OnGameOver;
  static inline ClassEvent<GameType> OnGameStart;
  static inline ClassEvent<float> OnTimeInterVallChanged;

  // Menu buttons.
  void startGame(std::string _modus);
  void ReturnToMainMenu();
  void quitGame();

  void OnScoreChange(int _score);
  void LevelUp();
  void BallMissedGameOver();

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  void Update() override;

 private:
  engine::Coroutine ShowEnd(float seconds);
  static int StoredBest();
  static void SetActive(const engine::Ref<engine::GameObject>& go, bool active);
  static void SetText(const engine::Ref<engine::Text>& label, const std::string& text);

  ClassEvent<int>::Token scoreToken_ = 0;
  ClassEvent<>::Token missedToken_ = 0;
};

}  // namespace kelvora
