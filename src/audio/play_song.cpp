// SPDX-License-Identifier: MIT
// PlaySong: the song preview of the home scene.
#include "audio/play_song.h"

#include "audio/music_player.h"
#include "engine/core/debug.h"
#include "player/user_local_data.h"
#include "songs/songs_service.h"

namespace kelvora {

engine::Ref<PlaySong> PlaySong::Instance;

void PlaySong::Awake() {
  Instance = this;
  const UserLocalData* local = UserLocalData::Instance();
  const std::string last = local ? local->lastSongIDPlay() : std::string();
  if (!last.empty()) PlaySongByID(last);
}

void PlaySong::OnDestroy() {
  if (MusicPlayer* player = MusicPlayer::Instance()) {
    player->onLoadMusicCompleted.Remove(this, &PlaySong::OnLoadMusicCompleted);
  }
}

void PlaySong::PlaySongByID(const std::string& id) {
  MusicPlayer* player = MusicPlayer::Instance();
  if (!player) return;
  if (id == songID) {
    if (player->audioSource) player->audioSource->Play();
    return;
  }
  songID = id;
  SongsService* songs = SongsService::Instance();
  auto song = songs ? songs->getSongByID(id) : nullptr;
  if (song) {
    player->LoadSongAudio(*song);
  } else {
    engine::Debug::LogError("PlaySong :: no song with id " + id);
  }
  player->onLoadMusicCompleted.Remove(this, &PlaySong::OnLoadMusicCompleted);
  player->onLoadMusicCompleted.Add(this, &PlaySong::OnLoadMusicCompleted);
}

void PlaySong::OnLoadMusicCompleted() {
  MusicPlayer* player = MusicPlayer::Instance();
  if (player && player->audioSource) player->audioSource->Play();
}

void PlaySong::Pause() {
  MusicPlayer* player = MusicPlayer::Instance();
  if (player && player->audioSource) player->audioSource->Pause();
}

}  // namespace kelvora
