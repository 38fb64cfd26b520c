// SPDX-License-Identifier: MIT
// TMVMusicController: level and audio loading, the note schedule and the song's end.
#include "game/tmv_music_controller.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fmt/format.h>

#include "audio/music_player.h"
#include "core/delayed_function.h"
#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/core/runtime.h"
#include "game/tmv_game_ui.h"
#include "game/tmv_main_controller.h"
#include "ui/toast.h"

namespace kelvora {

namespace {

TMVGameUI* SceneGameUI() {
  TMVMainController* main = TMVMainController::Instance();
  return main ? main->gameUI.get() : nullptr;
}

}  // namespace

engine::AudioSource* TMVMusicController::audio() const {
  MusicPlayer* player = MusicPlayer::Instance();
  return player ? player->audioSource.get() : nullptr;
}

double TMVMusicController::clipLength() const {
  const engine::AudioSource* source = audio();
  return source && source->clip() ? source->clip()->length() : 0.0;
}

void TMVMusicController::AddHandlers() {
  MusicPlayer* player = MusicPlayer::Instance();
  if (!player) return;
  // Removing first keeps exactly one of each however often a song is loaded.
  RemoveHandlers();
  player->onLoadMusicCompleted.Add(this, &TMVMusicController::SongAudioLoadFinished);
  player->onLoadMusicError.Add(this, &TMVMusicController::SongAudioLoadError);
}

void TMVMusicController::RemoveHandlers() {
  MusicPlayer* player = MusicPlayer::Instance();
  if (!player) return;
  while (player->onLoadMusicCompleted.Remove(this, &TMVMusicController::SongAudioLoadFinished)) {
  }
  while (player->onLoadMusicError.Remove(this, &TMVMusicController::SongAudioLoadError)) {
  }
}

void TMVMusicController::OnDestroy() { RemoveHandlers(); }

void TMVMusicController::LoadLevelData(const Song& song) {
  engine::Debug::Log("LoadLevelData :: " + song.GetFileID());
  currentSong = song;
  levelData = std::make_unique<TMVLevelData>(song.GetFileID());
  // Added before the request: a load that fails at once reports inside LoadSongAudio, and would
  // otherwise leave the loading text up for good.
  AddHandlers();
  if (TMVGameUI* ui = SceneGameUI()) ui->ShowLoadingText();
  if (MusicPlayer* player = MusicPlayer::Instance()) player->LoadSongAudio(song);
  ResetData();
}

bool TMVMusicController::DropDamagedDownload(double length) {
  const TMVLevelData noLevel;
  const TMVLevelData& level = levelData ? *levelData : noLevel;
  if (level.AudioLengthFits(length)) return false;
  const double needed = level.AudioLengthNeeded();
  const std::string path = engine::Application::persistentDataPath() + MusicPlayer::SongAudioSubPath(currentSong);
  if (!engine::FileExists(path)) return false;
  // Kept, a damaged download would fail (or play a few seconds and score) on every visit.
  std::error_code ec;
  std::filesystem::remove(path, ec);
  engine::Debug::LogWarning(fmt::format(
      "TMVMusicController: the downloaded audio {} is damaged ({:.1f} s of audio, the level needs {:.1f} s); {}", path,
      length, needed, ec ? "it could not be removed: " + ec.message() : std::string("removed, it downloads again")));
  return true;
}

void TMVMusicController::SongAudioLoadFinished() {
  engine::AudioSource* source = audio();
  // The player reports completion also when the file could not be read; without a clip to play
  // that is a failed load.
  const double length = source && source->clip() ? source->clip()->length() : 0.0;
  const bool damaged = DropDamagedDownload(length);
  if (!source || !source->clip() || length <= 0 || damaged) {
    if (damaged) {
      if (source) source->SetClip(nullptr);
      canStartGame = false;
    }
    SongAudioLoadError();
    return;
  }
  source->SetTime(currentSong.timeStart);
  totalTimePlay = currentSong.timeEnd > currentSong.timeStart
                      ? currentSong.timeEnd - currentSong.timeStart
                      : static_cast<float>(length) - currentSong.timeStart;
  canStartGame = true;
  if (TMVGameUI* ui = SceneGameUI()) ui->HideLoadingText();
  // A clip that replaces the one a started run was playing must not silence the run.
  if (musicWanted_) source->Play();
  engine::Debug::Log("SongAudioLoadFinished");
  engine::Debug::Log(fmt::format("totalTime :: {}", length));
}

void TMVMusicController::SongAudioLoadError() {
  engine::Debug::Log("SongAudioLoadError");
  if (TMVGameUI* ui = SceneGameUI()) ui->HideLoadingText();
  RemoveHandlers();
  if (ToastManager* toasts = ToastManager::Instance()) toasts->showToast(kLoadErrorToast, false, nullptr);
}

void TMVMusicController::PlayMusic() {
  engine::Debug::Log("call PlayMusic");
  musicWanted_ = true;
  if (engine::AudioSource* source = audio()) source->Play();
}

void TMVMusicController::PlayMusicAfterTime(float time) {
  const double due = engine::Time::time() + time;
  StartCoroutine(StartDelayedFunction::playFunctionAfterTime(time, [this, due, time] {
    // The routine resumes on the first frame at or after the due time; the audio takes the part
    // of a frame it is late, so it runs exactly as if started when due.
    const double late = engine::Time::time() - due;
    if (engine::AudioSource* source = audio(); source && late > 0 && late < time) {
      source->SetTime(source->time() + late);
    }
    PlayMusic();
  }));
}

void TMVMusicController::StopMusic() {
  musicWanted_ = false;
  if (engine::AudioSource* source = audio()) source->Pause();
}

void TMVMusicController::ResetData() {
  musicWanted_ = false;
  engine::AudioSource* source = audio();
  const float start = levelStartTime();
  if (source) {
    // Pause first: a rewind must not leave the output playing from the new position.
    source->Pause();
    source->SetTime(start);
  }
  currentNoteIndex = -1;
  if (levelData) {
    bool found = false;
    for (int i = static_cast<int>(levelData->listNotesData.size()) - 1; i >= 0; --i) {
      TMVNoteData& note = levelData->listNotesData[i];
      note.isPlayed = false;
      if (!found && note.timePlay < start) {
        currentNoteIndex = i;
        found = true;
      }
    }
  }
  canStartGame = clipLength() > 0;
}

bool TMVMusicController::GetNoteByTime(float time) {
  if (!levelData) return false;
  const int n = static_cast<int>(levelData->listNotesData.size());
  if (currentNoteIndex >= n - 1) return false;
  if (levelData->endTime == 0 && time >= clipLength()) return false;
  if (levelData->endTime > 0 && time >= levelData->endTime) return false;
  const int next = currentNoteIndex + 1;
  TMVNoteData& note = levelData->listNotesData[next];
  if (note.isPlayed) return false;
  if (time < note.timePlay) return false;
  note.isPlayed = true;
  currentNoteIndex = next;
  return true;
}

bool TMVMusicController::CheckEndSong(float time) {
  const float endTime = levelData ? levelData->endTime : 0.0f;
  const bool over = (endTime > 0 && endTime < time) || (endTime == 0 && time > clipLength() - 0.1);
  if (!over) return false;
  StopMusic();
  return true;
}

std::vector<float> TMVMusicController::FakeNoteTimes() {
  // Centiseconds: six fixed openers, then 465 gaps of 0.42 and 0.43 s (one of 0.58 s) up to
  // 198.78 s, then 199.22 s.
  std::vector<int> cs = {0, 30, 72, 114, 156, 200};
  constexpr int kMiddleGaps = 465;
  constexpr int kLongGapAt = 233;
  int extra = 0;  // Bresenham spread of the 132 gaps of 43 among the other 464
  for (int g = 0; g < kMiddleGaps; ++g) {
    int gap = 58;
    if (g != kLongGapAt) {
      extra += 132;
      gap = 42;
      if (extra >= 464) {
        extra -= 464;
        gap = 43;
      }
    }
    cs.push_back(cs.back() + gap);
  }
  cs.push_back(19922);
  std::vector<float> out;
  out.reserve(cs.size());
  for (int v : cs) {
    const std::string text = fmt::format("{}.{:02d}", v / 100, v % 100);
    float value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    out.push_back(value);
  }
  return out;
}

void TMVMusicController::MakeFakeData() {
  const std::vector<float> times = FakeNoteTimes();
  engine::Debug::Log(fmt::format("listNotes :: {}", times.size()));
  if (!levelData) levelData = std::make_unique<TMVLevelData>();
  levelData->listNotesData.clear();
  for (std::size_t i = 0; i < times.size(); ++i) {
    levelData->listNotesData.emplace_back(static_cast<int>(i), times[i]);
  }
  ResetData();
  engine::Debug::Log(fmt::format("listNotesData :: {}", levelData->listNotesData.size()));
}

}  // namespace kelvora
