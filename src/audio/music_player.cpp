// SPDX-License-Identifier: MIT
// MusicPlayer: loading a song's audio onto the shared output.
#include "audio/music_player.h"

#include "engine/app/application.h"
#include "engine/audio/audio_system.h"
#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/core/game_object.h"
#include "net/image_downloader.h"

namespace kelvora {

void MusicPlayer::Awake() {
  // A second copy destroys itself and must not leave an extra output on its object.
  if (!CheckInstance()) return;
  if (!audioSource) audioSource = &gameObject().AddComponent<engine::AudioSource>();
}

std::string MusicPlayer::SongAudioSubPath(const Song& song) { return "/MusicData/" + song.GetFileID() + ".mp3"; }

std::string MusicPlayer::SongAudioAddress(const Song& song) {
  const std::string subPath = SongAudioSubPath(song);
  const std::string local = engine::Application::persistentDataPath() + subPath;
  if (engine::FileExists(local)) return "file://" + local;
  return "jar:file://" + engine::Application::dataPath() + "!/assets" + subPath;
}

void MusicPlayer::LoadSongAudio(const Song& song) {
  if (audioSource && audioSource->clip()) audioSource->clip()->UnloadAudioData();
  StartCoroutine(_LoadAudioClip(song));
}

engine::Coroutine MusicPlayer::_LoadAudioClip(Song song) {
  // The file id may come from the backend; it names one file and must not reach elsewhere.
  if (!ImageDownloader::IsSafeName(song.GetFileID())) {
    engine::Debug::LogError("MusicPlayer :: refused audio file id :: " + song.GetFileID());
    onLoadMusicError.Invoke();
    co_return;
  }
  const std::string address = SongAudioAddress(song);
  engine::Debug::Log("load from directory :: path :: " + address);
  engine::AudioSystem* audio = engine::AudioSystem::Current();
  if (!audio) {
    engine::Debug::LogError("MusicPlayer :: no audio system to load " + address);
    onLoadMusicError.Invoke();
    co_return;
  }
  auto request = audio->LoadClipAsync(address);
  if (!request || (request->isDone() && !request->error().empty())) {
    engine::Debug::LogError("MusicPlayer :: " + (request ? request->error() : std::string("load not started")));
    onLoadMusicError.Invoke();
    co_return;
  }
  co_await std::static_pointer_cast<engine::AsyncOperation>(request);
  if (!request->error().empty()) engine::Debug::LogError("MusicPlayer :: " + request->error());
  if (audioSource) audioSource->SetClip(request->clip());
  onLoadMusicCompleted.Invoke();
}

}  // namespace kelvora
