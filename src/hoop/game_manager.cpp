// SPDX-License-Identifier: MIT
// GameManager: menus, countdown, levels and the best score of the hoop-shooting mode.
#include "hoop/game_manager.h"

#include <fmt/format.h>

#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/core/runtime.h"
#include "engine/prefs/player_prefs.h"
#include "hoop/hoop.h"
#include "hoop/trigger_game_over.h"

namespace kelvora {

void GameManager::Awake() { instance = this; }

void GameManager::OnEnable() {
  scoreToken_ = Hoop::OnScore.Add([this](int points) { OnScoreChange(points); });
  missedToken_ = TriggerGameOver::OnBallMissed.Add([this] { BallMissedGameOver(); });
}

void GameManager::OnDisable() {
  Hoop::OnScore.Remove(scoreToken_);
  TriggerGameOver::OnBallMissed.Remove(missedToken_);
}

void GameManager::Start() {
  score = 0;
  time = MainGameSettings.TimeModeLength;
  scoreToNextLevel = MainGameSettings.ScoreToNextLevel;
  maxDifficulty = MainGameSettings.MaxDifficulty;
  difficultyLevel = 0;
  SetText(BestScore, "BEST: " + std::to_string(StoredBest()));
  SetActive(HUDCanvas, false);
  SetActive(MAINCanvas, true);
  SetActive(StartMenu, true);
  SetActive(GameOverMenu, false);
  inStartMenu = true;
  gameOver = false;
}

void GameManager::startGame(std::string _modus) {
  score = 0;
  time = MainGameSettings.TimeModeLength;
  if (Hoop* hoop = Hoop::instance.get()) hoop->scoreToGive = 1;
  difficultyLevel = 0;
  scoreToNextLevel = MainGameSettings.ScoreToNextLevel;
  // The label still read the last game's final score.
  SetText(Score, "0");
  if (_modus.find(MainGameSettings.TimeModusName) != std::string::npos) {
    gameTypeModus = GameType::TimeMode;
  } else {
    gameTypeModus = GameType::ScoreMode;
    SetText(timeObject, "");
  }
  SetActive(HUDCanvas, true);
  SetActive(MAINCanvas, false);
  SetActive(StartMenu, false);
  SetActive(GameOverMenu, false);
  inStartMenu = false;
  gameOver = false;
  OnGameStart.Raise(gameTypeModus);
}

void GameManager::Update() {
  if (gameTypeModus != GameType::TimeMode || gameOver) return;
  if (inStartMenu) return;
  SetText(timeObject, fmt::format("{:.1f}", time));
  time -= engine::Time::deltaTime();
  if (time > 0) return;
  gameOver = true;
  if (score > StoredBest()) {
    engine::PlayerPrefs::SetInt(kBestScoreKey, score);
    engine::PlayerPrefs::Save();
  }
  SetText(timeObject, "");
  OnGameOver.Raise();
  StartCoroutine(ShowEnd(kTimeGameEndDelay));
}

void GameManager::OnScoreChange(int _score) {
  // Balls still in the air when the game ends would change a score that has
  // already been judged (and stored as the best).
  if (gameOver || inStartMenu) return;
  score += _score;
  SetText(Score, std::to_string(score));
  if (gameTypeModus == GameType::ScoreMode && score >= scoreToNextLevel) LevelUp();
}

void GameManager::LevelUp() {
  if (difficultyLevel == maxDifficulty) return;
  difficultyLevel += 1;
  scoreToNextLevel *= 3;
  OnTimeInterVallChanged.Raise(MainGameSettings.increaseSpeedBy);
}

void GameManager::BallMissedGameOver() {
  if (gameTypeModus != GameType::ScoreMode || gameOver || inStartMenu) return;
  gameOver = true;
  SetActive(IconBallMissed, true);
  // There is no vibration motor on the desktop build: the log line stands in for it.
  engine::Debug::Log("[Hoop] Ball missed: vibrate");
  OnGameOver.Raise();
  StartCoroutine(ShowEnd(kScoreGameEndDelay));
}

engine::Coroutine GameManager::ShowEnd(float seconds) {
  co_await engine::WaitForSeconds{seconds};
  SetText(Score, "Score: " + std::to_string(score));
  SetText(scoreEnd, std::to_string(score));
  SetText(BestScore, "BEST: " + std::to_string(StoredBest()));
  SetActive(HUDCanvas, false);
  SetActive(IconBallMissed, false);
  SetActive(MAINCanvas, true);
  SetActive(GameOverMenu, true);
}

void GameManager::ReturnToMainMenu() {
  SetActive(HUDCanvas, false);
  SetActive(GameOverMenu, false);
  SetActive(MAINCanvas, true);
  SetActive(StartMenu, true);
  inStartMenu = true;
}

void GameManager::quitGame() { engine::Application::Quit(); }

int GameManager::StoredBest() { return engine::PlayerPrefs::GetInt(kBestScoreKey, 0); }

void GameManager::SetActive(const engine::Ref<engine::GameObject>& go, bool active) {
  if (engine::GameObject* g = go.get()) g->SetActive(active);
}

void GameManager::SetText(const engine::Ref<engine::Text>& label, const std::string& text) {
  if (engine::Text* t = label.get()) t->text = text;
}

}  // namespace kelvora
