// SPDX-License-Identifier: MIT
// TMVGameController: states, clock, launches, scoring, stars, ends and revival.
#include "game/tmv_game_controller.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/game_config.h"
#include "engine/core/debug.h"
#include "engine/core/runtime.h"
#include "engine/input/input.h"
#include "engine/tween/shortcuts.h"
#include "engine/tween/tweens.h"
#include "game/text_bonus_effect.h"
#include "game/tmv_basket_ball.h"
#include "game/tmv_basket_ball_controller.h"
#include "game/tmv_basket_ball_ring.h"
#include "game/tmv_game_ui.h"
#include "game/tmv_main_controller.h"
#include "game/tmv_main_ui.h"
#include "game/tmv_music_controller.h"
#include "online/gs_log.h"
#include "sdk/sdk_services.h"
#include "songs/songs_service.h"

namespace kelvora {

namespace {

// Runs one play of a song as a state machine: PREPARING waits for a touch or the space key,
// PLAYING advances the clocks, and a lost ball or the song's end leads to GAME_OVER. timePlay
// follows the audio, while launchTime_ runs ahead of it by the flight time so that balls reach the
// ring on their beats. Update passes launchTime_ to GenerateBallByTime, which finds a due note and
// has the ball controller launch it. Results come back through OnAddScore and CheckGameOver, and
// Revival returns a lost run to PREPARING with its score and clocks kept.
float DelayMusicTime() { return GameConfig::Current().GetDelayMusicTime(); }

TMVMainController* Main() { return TMVMainController::Instance(); }

}  // namespace

void TMVGameController::Start() { Replay(); }

void TMVGameController::InitGame(const std::string& songID) {
  SongsService* songs = SongsService::Instance();
  SongsService::SongPtr song = songs ? songs->getSongByID(songID) : nullptr;
  if (!song) {
    engine::Debug::LogError("InitGame :: no song with id " + songID);
    return;
  }
  if (musicController) musicController->LoadLevelData(*song);
}

void TMVGameController::Replay() { _Replay(); }

// Clears everything a revival would keep: score, stars, streak, tally and both clocks, which go
// back to the level's start.
void TMVGameController::_Replay() {
  score = 0;
  currentStar = 0;
  timePlay = musicController ? musicController->levelStartTime() : 0.0f;
  launchTime_ = timePlay;
  inLeadIn_ = false;
  if (ballController) {
    ballController->Init();
    ballController->RemoveAllBallBasket();
  }
  if (ballRingController) ballRingController->Reset();
  if (gameUI) {
    gameUI->UpdateScoreUI(0);
    gameUI->UpdateProgressStar(0);
    gameUI->UpdateStarUI(0);
  }
  if (musicController) musicController->ResetData();
  revivalTime = 0;
  gameState = PREPARING;
  perfectCount = 0;
  isRevival = false;
  tally = {};
}

void TMVGameController::Update() {
  switch (gameState) {
    case PREPARING:
      if ((engine::Input::touchCount() > 0 && engine::Input::GetTouch(0).phase == engine::TouchPhase::Began) ||
          engine::Input::GetKeyDown(engine::KeyCode::Space)) {
        StartGame();
        if (TMVMainController* main = Main(); main && main->mainUI) main->mainUI->HideMainMenu();
      }
      return;
    case GAME_OVER:
    case PAUSE:
      return;
    case PLAYING:
      break;
  }
  const float start = musicController ? musicController->levelStartTime() : 0.0f;
  if (inLeadIn_) {
    launchTime_ += engine::Time::deltaTime();
    if (launchTime_ >= start + TIME_MOVING) inLeadIn_ = false;
  } else {
    // Neither clock ever runs back: a beat already due stays released, and the hand-over from
    // the lead-in (the audio has only just started) cannot run the lead-in a second time.
    engine::AudioSource* source = musicController ? musicController->audio() : nullptr;
    if (source) timePlay = std::max(timePlay, static_cast<float>(source->time()));
    launchTime_ = std::max(launchTime_, timePlay + TIME_MOVING);
  }
  GenerateBallByTime(launchTime_);
  // The state is read again because launching a ball runs the onBallLaunched callback, which may
  // have changed it.
  if (gameState == PLAYING && musicController && musicController->CheckEndSong(timePlay)) GameOver();
}

void TMVGameController::StartGame() {
  // Only a waiting run starts: a second start (a touch and the start button together) would
  // schedule the music twice.
  if (gameState != PREPARING) return;
  if (!musicController || !musicController->canStartGame) return;
  // A revived run starts its music at once and needs no lead-in, since launchTime_ keeps the value
  // it had reached.
  if (isRevival) {
    musicController->PlayMusic();
  } else {
    // The music waits exactly one flight. With the level starting at 0 and no music delay, the
    // beat at 0.5 launches 0.5 s after the start and lands at 2.2 s, when music begun at 1.7 s has
    // also reached 0.5.
    musicController->PlayMusicAfterTime(TIME_MOVING);
    inLeadIn_ = true;
    launchTime_ = timePlay;
  }
  gameState = PLAYING;
}

bool TMVGameController::PauseGame() {
  if (gameState != PLAYING) return false;
  gameState = PAUSE;
  timeScaleBeforePause_ = engine::Time::timeScale();
  engine::Time::SetTimeScale(0);
  engine::AudioSource* source = musicController ? musicController->audio() : nullptr;
  // Remembered so that resuming does not touch music that was not playing, such as music still
  // waiting out the lead-in.
  musicPausedByPause_ = source && source->isPlaying();
  if (musicPausedByPause_) source->Pause();
  return true;
}

void TMVGameController::ResumeGame() {
  // Done before the state check so that time runs again whatever the state. A saved scale of 0
  // becomes 1, or the game would stay frozen.
  engine::Time::SetTimeScale(timeScaleBeforePause_ > 0 ? timeScaleBeforePause_ : 1);
  if (gameState != PAUSE) return;
  gameState = PLAYING;
  if (musicPausedByPause_) {
    if (engine::AudioSource* source = musicController ? musicController->audio() : nullptr) source->UnPause();
  }
  musicPausedByPause_ = false;
}

void TMVGameController::GenerateBallByTime(float launchTime) {
  if (!musicController || !ballController) return;
  const float d = DelayMusicTime();
  // Asks for at most one note per call, so beats due together go out on successive frames. The
  // delay shifts the lookup: a launch clock of 5.0 with a delay of 0.2 asks for 4.8.
  if (!musicController->GetNoteByTime(launchTime - d)) return;
  // currentNoteIndex is read only after GetNoteByTime succeeds. The beat's exact time goes along
  // so that the ball can make up a late release: 4.81 for a beat at 4.80 is 0.01 s late.
  const float beat = musicController->levelData->listNotesData[musicController->currentNoteIndex].timePlay;
  ballController->GenerateBasketBall(launchTime - d, beat);
}

void TMVGameController::OnAddScore(TMVBasketBall& ball) {
  int state;
  std::string extra;
  if (ball.bounceTimes <= BOUNCE_TIMES_PERFECT) {
    perfectCount += 1;
    // The streak is raised first, so it counts in its own bonus: three perfect balls in a row from
    // zero give 4, 5 and 6 points. Any touch of the rim ends the streak.
    score += SCORE_PERFECT + perfectCount;
    state = TextBonusEffect::STATE_PERFECT;
    tally.perfect += 1;
    tally.longestStreak = std::max(tally.longestStreak, perfectCount);
    if (perfectCount > 1) extra = " x" + std::to_string(perfectCount);
  } else if (ball.bounceTimes == BOUNCE_TIMES_GOOD) {
    perfectCount = 0;
    score += SCORE_GOOD;
    state = TextBonusEffect::STATE_GOOD;
    tally.good += 1;
  } else {
    perfectCount = 0;
    score += SCORE_COOL;
    state = TextBonusEffect::STATE_COOL;
    tally.cool += 1;
  }
  if (gameUI) {
    gameUI->PlayScoreBonusTextEffect(state, extra);
    gameUI->UpdateScoreUI(score);
  }
  CheckAndUpdateGameStar();
  if (tBackground) {
    // Finish a shake still running first: a shake starts from where it finds the background,
    // so overlapping ones would leave it displaced.
    engine::Tweens::Kill(tBackground.get(), true);
    engine::DOShakePosition(*tBackground, 0.3f, engine::Vector3{0, 0.2f, 0}, 10, 90, false, true);
  }
  // Called last, so observers find score, tally and stars already updated.
  if (onBallScored) onBallScored(ball, state);
}

bool TMVGameController::CheckGameOver(TMVBasketBall& ball) {
  if (ball.hasScore) return false;
  // Read before PreGameOver changes the state, so a second ball missed after the run has ended
  // still returns true but is not reported again.
  const bool wasRunning = gameState != GAME_OVER;
  PreGameOver();
  if (wasRunning && onBallLost) onBallLost(ball);
  return true;
}

// The ending for a lost ball: it clears the balls and offers a revival, where GameOver shows the
// result. Each returns at once if the run is already over, so the first ending wins.
void TMVGameController::PreGameOver() {
  if (gameState == GAME_OVER) return;
  CheckAndUpdateGameStar();
  gameState = GAME_OVER;
  if (musicController) musicController->StopMusic();
  if (ballController) ballController->RemoveAllBallBasket();
  if (TMVMainController* main = Main()) main->ShowGameRevival();
}

void TMVGameController::GameOver() {
  if (gameState == GAME_OVER) return;
  CheckAndUpdateGameStar();
  gameState = GAME_OVER;
  if (musicController) musicController->StopMusic();
  if (TMVMainController* main = Main()) main->ShowGameOver();
}

void TMVGameController::Revival() {
  // A revival answers a lost ball; anywhere else it would reset the ring under a live run.
  if (gameState != GAME_OVER) return;
  // Back to waiting for a touch; isRevival then makes StartGame take the path without a lead-in.
  gameState = PREPARING;
  isRevival = true;
  revivalTime += 1;
  if (ballRingController) ballRingController->Reset();
  if (ballController) ballController->RemoveAllBallBasket();
  if (TMVMainController* main = Main()) main->RevivalTaken();
  const std::string levelId = musicController && musicController->levelData ? musicController->levelData->id : "";
  GSLogSystem* logs = GSLogSystem::Instance();
  if (GSLogPlayerRevival* revivalLog = logs ? logs->GetLogController<GSLogPlayerRevival>() : nullptr) {
    revivalLog->LogPlayerRevival(levelId, revivalTime);
  }
  if (sdk::SdkServices* services = sdk::SdkServices::Current()) {
    services->analytics().AddDesignEvent("UserRevival", revivalTime);
  }
  engine::Debug::Log(fmt::format("Revival {} of {}", revivalTime, levelId));
}

float TMVGameController::GetProgressTime() const {
  const float start = musicController ? musicController->levelStartTime() : 0.0f;
  const float total = musicController ? musicController->totalTimePlay : 1.0f;
  // One second is added, so a 120 s song reads 0.5 at 59 s and 1 at 119 s. The result is not
  // clamped and can pass 1.
  return (timePlay - start + 1) / total;
}

int TMVGameController::GetStarByProgress(float progress) const {
  const GameConfig& config = GameConfig::Current();
  const float q = progress * 100;
  const int s1 = config.PERCENT_STAR_1;
  const int s2 = config.PERCENT_STAR_2;
  const int s3 = config.PERCENT_STAR_3;
  // Tested from the top down, with each threshold included, which relies on the three percentages
  // rising. With thresholds of 30, 60 and 90, a progress of 0.65 gives 2 stars.
  if (q >= static_cast<float>(s3)) return 3;
  if (q >= static_cast<float>(s2)) return 2;
  if (q >= static_cast<float>(s1)) return 1;
  return 0;
}

void TMVGameController::CheckAndUpdateGameStar() {
  const float p = GetProgressTime();
  const int stars = GetStarByProgress(p);
  // Stars only go up within a run, and their display is touched only on a gain; the progress bar
  // is refreshed on every call.
  if (stars > currentStar) {
    currentStar = stars;
    if (gameUI) gameUI->UpdateStarUI(currentStar);
  }
  if (gameUI) gameUI->UpdateProgressStar(p);
}

bool TMVGameController::IsPerfectBounce(const TMVBasketBall& ball) const {
  return ball.bounceTimes == BOUNCE_TIMES_PERFECT;
}

}  // namespace kelvora
