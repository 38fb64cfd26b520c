// SPDX-License-Identifier: MIT
// TMVGameController: one run of the song — waits for the first touch, runs the clock through the
// lead-in and then on the audio, launches a ball for every beat that comes due, scores balls
// through the ring, awards stars by progress, and ends the run on a lost ball (revival offered)
// or at the song's end.
#pragma once

#include <functional>
#include <string>

#include "core/game_behaviour.h"
#include "engine/core/object.h"
#include "engine/core/transform.h"

namespace kelvora {

class TMVBasketBall;
class TMVBasketBallController;
class TMVBasketBallRing;
class TMVGameUI;
class TMVMusicController;

class TMVGameController : public GameBehaviour {
 public:
  enum GAME_STATE { PREPARING = 0, PLAYING = 1, PAUSE = 2, GAME_OVER = 3 };

  static constexpr int SCORE_PERFECT = 3;
  static constexpr int SCORE_GOOD = 2;
  static constexpr int SCORE_COOL = 1;
  static constexpr int BOUNCE_TIMES_PERFECT = 0;
  static constexpr int BOUNCE_TIMES_GOOD = 1;
  static constexpr int BOUNCE_TIMES_COOL = 2;
  // Seconds from launch to the ring: the lead-in before the music and the launch look-ahead.
  static constexpr float TIME_MOVING = 1.7f;

  GAME_STATE gameState = PREPARING;
  engine::Ref<TMVGameUI> gameUI;
  engine::Ref<TMVBasketBallController> ballController;
  engine::Ref<TMVBasketBallRing> ballRingController;
  engine::Ref<TMVMusicController> musicController;
  engine::Ref<engine::Transform> tBackground;
  float timePlay = 0;  // the run's clock, seconds on the song's time line
  int score = 0;
  int currentStar = 0;
  int perfectCount = 0;
  bool isRevival = false;
  int revivalTime = 0;

  // What the result card tells about a run beyond its score: the balls of each grade and the
  // longest perfect streak. Reset with the run; a revival carries it on.
  struct RunTally {
    int perfect = 0;
    int good = 0;
    int cool = 0;
    int longestStreak = 0;
  };
  RunTally tally;

  // Observers for tools (run report, autoplay): a ball scored with its grade (STATE_PERFECT,
  // STATE_GOOD or STATE_COOL), a ball lost.
  std::function<void(const TMVBasketBall&, int state)> onBallScored;
  std::function<void(const TMVBasketBall&)> onBallLost;

  void Start() override;
  void Update() override;

  void InitGame(const std::string& songID);
  void Replay();
  void _Replay();
  void StartGame();
  void GenerateBallByTime(float timePlay);
  void OnAddScore(TMVBasketBall& ball);
  bool CheckGameOver(TMVBasketBall& ball);
  void PreGameOver();
  void GameOver();
  void Revival();
  float GetProgressTime() const;
  int GetStarByProgress(float progress) const;
  void CheckAndUpdateGameStar();
  bool IsPerfectBounce(const TMVBasketBall& ball) const;
  bool IsPerfectNow() const { return perfectCount > 0; }
  // The launch clock of the last frame: TIME_MOVING ahead of the song's time line.
  float launchTime() const { return launchTime_; }

  // A playing run stops where it is: game time stands still (balls, lead-in, delayed music
  // start) and the music pauses at the position heard. False in any other state.
  bool PauseGame();
  // A paused run plays on from exactly there; time runs again in any case.
  void ResumeGame();

 private:
  // While the music waits out the lead-in the song's time line stands at the start and only
  // the launch clock runs; once it has run TIME_MOVING ahead, the audio position takes over.
  bool inLeadIn_ = false;
  float launchTime_ = 0;
  bool musicPausedByPause_ = false;
  float timeScaleBeforePause_ = 1;
};

}  // namespace kelvora
