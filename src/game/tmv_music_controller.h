// SPDX-License-Identifier: MIT
// TMVMusicController: the game scene's link between the level, the song's audio on the song
// player and the run: loads both, starts, delays and pauses the audio, rewinds audio and beats
// for a new run, releases the beats one at a time as the clock reaches them, says when the song
// is over.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/game_behaviour.h"
#include "engine/audio/audio_source.h"
#include "game/tmv_level_data.h"
#include "songs/song.h"

namespace kelvora {

class TMVMusicController : public GameBehaviour {
 public:
  // The notifications' texts, fixed by the game.
  static constexpr const char* kLoadErrorToast = "Mạng làm sao thế nhể, vui lòng thử lại sau!";
  static constexpr int kFakeNoteCount = 472;

  std::unique_ptr<TMVLevelData> levelData;  // none until LoadLevelData
  int currentNoteIndex = -1;                // last beat released in this run; -1: none
  float totalTimePlay = 1;                  // seconds of the playable part; the progress divisor
  Song currentSong;
  bool canStartGame = false;

  void LoadLevelData(const Song& song);
  void SongAudioLoadFinished();
  void SongAudioLoadError();
  void PlayMusic();
  void PlayMusicAfterTime(float time);
  void StopMusic();
  void ResetData();
  bool GetNoteByTime(float time);
  bool CheckEndSong(float time);
  void MakeFakeData();

  // The built-in test schedule's times, as MakeFakeData reads them.
  static std::vector<float> FakeNoteTimes();

  // The song player's output; null when there is none.
  engine::AudioSource* audio() const;
  // Seconds of the output's clip; 0 without one.
  double clipLength() const;
  // The level's start (0 before a level is loaded).
  float levelStartTime() const { return levelData ? levelData->startTime : 0.0f; }
  // True, with the file removed and a warning, when the song's downloaded audio decoded to
  // nothing or to more than a second less than its level needs.
  bool DropDamagedDownload(double length);

  void OnDestroy() override;

 private:
  void AddHandlers();
  void RemoveHandlers();

  // The run wants the audio playing: a clip that arrives late keeps playing.
  bool musicWanted_ = false;
};

}  // namespace kelvora
