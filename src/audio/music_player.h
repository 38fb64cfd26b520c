// SPDX-License-Identifier: MIT
// MusicPlayer: the one output for song audio. Loads a song's downloaded copy from the data
// folder, else its packaged copy, makes it the output's clip and tells its listeners.
#pragma once

#include <string>

#include "audio/music_player_event.h"
#include "core/singleton.h"
#include "engine/audio/audio_source.h"
#include "engine/core/coroutine.h"
#include "engine/core/object.h"
#include "songs/song.h"

namespace kelvora {

class MusicPlayer final : public SceneSingleton<MusicPlayer> {
 public:
  engine::Ref<engine::AudioSource> audioSource;
  // A loaded clip was made current (also when reading the file failed: the clip is then empty).
  MusicPlayerNotification onLoadMusicCompleted;
  // The load could not start, or failed at once.
  MusicPlayerNotification onLoadMusicError;

  void Awake() override;

  // Releases the current clip's audio data and starts loading the song's audio; the first
  // steps (the error notification included) run inside this call.
  void LoadSongAudio(const Song& song);
  engine::Coroutine _LoadAudioClip(Song song);

  // "/MusicData/" + file id + ".mp3": the name under the data folder and under the assets.
  static std::string SongAudioSubPath(const Song& song);
  // The address the song's audio is read from: the downloaded copy when it exists, else the
  // packaged one.
  static std::string SongAudioAddress(const Song& song);
};

}  // namespace kelvora
