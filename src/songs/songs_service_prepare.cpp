// SPDX-License-Identifier: MIT
// SongsService::PrepareSongBeforePlay: makes sure a song's level file and audio are on the device
// before play, fetching what is missing side by side under the loading overlay.
#include <filesystem>
#include <fmt/format.h>
#include <memory>
#include <string>

#include "core/alpha_loading.h"
#include "core/game_config.h"
#include "engine/app/application.h"
#include "engine/audio/audio_system.h"
#include "engine/core/coroutine.h"
#include "engine/core/debug.h"
#include "engine/net/web_request.h"
#include "game/tmv_level_data.h"
#include "net/image_downloader.h"
#include "online/gsm_service.h"
#include "songs/data_name.h"
#include "songs/songs_service.h"
#include "ui/toast.h"

namespace kelvora {

namespace {

// One preparation's flags. Shared with the request callbacks, which only set them; the routine
// reads them at its next check.
struct PrepareState {
  bool dataReady = false;
  bool audioReady = false;
  bool dataDownloading = false;
  bool audioDownloading = false;
  bool error = false;
  // Audio downloaded in this preparation, not yet checked; and how many downloads it started.
  bool audioToCheck = false;
  int audioDownloads = 0;
};

// A download that is still bad the second time is not tried again in this preparation.
constexpr int kAudioDownloadTries = 2;

const char* TrueFalse(bool v) { return v ? "True" : "False"; }

void ShowToast(const std::string& text) {
  if (ToastManager* toasts = ToastManager::Instance()) toasts->showToast(text);
}

void ShowOverlay() {
  if (AlphaLoading* overlay = AlphaLoading::Instance()) overlay->StartLoading();
}

void HideOverlay() {
  if (AlphaLoading* overlay = AlphaLoading::Current()) overlay->EndLoading();
}

// Whether the stored download decodes, and to the length its level needs within a second (the
// server announces no size). A bad file is deleted and `sound` set to false.
engine::Coroutine CheckDownloadedAudio(std::string fileID, std::shared_ptr<bool> sound) {
  const std::string path = engine::Application::persistentDataPath() + "/MusicData/" + fileID + ".mp3";
  engine::AudioSystem* audio = engine::AudioSystem::Current();
  if (!audio) {
    engine::Debug::LogWarning("PrepareSongBeforePlay: no audio system to check " + path);
    co_return;
  }
  auto request = audio->LoadClipAsync("file://" + path);
  if (request && !request->isDone()) co_await std::static_pointer_cast<engine::AsyncOperation>(request);
  const double length = request && request->clip() ? request->clip()->length() : 0.0;
  const TMVLevelData level(fileID);
  if (level.AudioLengthFits(length)) co_return;
  *sound = false;
  std::error_code ec;
  std::filesystem::remove(path, ec);
  engine::Debug::LogWarning(fmt::format(
      "PrepareSongBeforePlay: the downloaded audio {} is damaged ({:.1f} s of audio{}, the level needs {:.1f} s); {}",
      path, length, request && !request->error().empty() ? ": " + request->error() : std::string(),
      level.AudioLengthNeeded(), ec ? "it could not be removed: " + ec.message() : std::string("removed")));
}

}  // namespace

void SongsService::PrepareSongBeforePlay(const Song& songIn, std::function<void()> cb) {
  auto state = std::make_shared<PrepareState>();
  // The routine works on its own copy: the caller's record may be rebuilt meanwhile.
  StartCoroutine([this, state, song = songIn, cb = std::move(cb)]() -> engine::Coroutine {
    song.LogInfo();
    state->dataReady = !song.hasSongData || hasSongData(song.id);
    state->audioReady = song.IsOnline || HasSongAudioFile(song);
    engine::Debug::Log(std::string("isSongDataReady :: ") + TrueFalse(state->dataReady) +
                       " -- isSongAudioReady :: " + TrueFalse(state->audioReady));
    state->dataDownloading = state->audioDownloading = state->error = false;
    ShowOverlay();

    const std::string fileID = song.GetFileID();
    if (!state->audioReady) {
      // The file id becomes a file name and part of an address: one that could reach outside
      // its folder is refused before anything is asked for.
      if (auto safe = CheckDataName(fileID); !safe) {
        engine::Debug::LogError("PrepareSongBeforePlay: file id \"" + fileID + "\" refused: " + safe.error().message);
        state->error = true;
      }
    }
    if (!state->audioReady && !state->error) {
      auto packaged = engine::WebRequest::Get("jar:file://" + engine::Application::dataPath() + "!/assets/MusicData/" +
                                              fileID + ".mp3");
      if (packaged) {
        packaged->Send();
        co_await std::static_pointer_cast<engine::AsyncOperation>(packaged);
        if (packaged->succeeded()) {
          state->audioReady = true;
        } else {
          engine::Debug::Log("www :: error :: " + packaged->error());
        }
      }
    }

    while (true) {
      if (state->dataReady && state->audioReady && state->audioToCheck) {
        // Checked once the level is there too: it says how long the song is.
        state->audioToCheck = false;
        auto sound = std::make_shared<bool>(true);
        co_await CheckDownloadedAudio(fileID, sound);
        if (!*sound) {
          state->audioReady = false;
          if (state->audioDownloads < kAudioDownloadTries) continue;  // downloads it again
          ShowToast(GameConfig::Instance()->Localised(kNoticeDamagedDownload));
          state->error = true;
        }
      }
      if (state->dataReady && state->audioReady) {
        HideOverlay();
        if (cb) cb();
        co_return;
      }
      if (state->error) {
        HideOverlay();
        co_return;
      }
      if (!state->dataReady && !state->dataDownloading) {
        state->dataDownloading = true;
        GSMService::Instance()->RQGetNewSongData(song.id, [state](bool ok) {
          if (ok) {
            state->dataDownloading = false;
            state->dataReady = true;
          } else {
            ShowToast(GameConfig::Instance()->noticeNetworkError);
            state->error = true;
          }
        });
      }
      if (!state->audioReady && !state->audioDownloading) {
        state->audioDownloading = true;
        GSMService::Instance()->RQGetSongDownloadableInfo(song.id, [state, fileID](const GSData& response) {
          const auto url = response.is_object() ? response.find("url") : response.end();
          if (GSGetBool(response, "result").value_or(false) && url != response.end() && url->is_string()) {
            engine::Debug::Log("call Download audio");
            ShowToast(GameConfig::Instance()->noticeDownloadingSong);
            state->audioDownloads += 1;
            ImageDownloader::download(url->get<std::string>(), "MusicData/" + fileID + ".mp3",
                                      ImageDownloader::kTypeAudio, [state](bool ok) {
                                        if (ok) {
                                          state->audioDownloading = false;
                                          state->audioReady = true;
                                          state->audioToCheck = true;
                                        } else {
                                          state->error = true;
                                        }
                                      });
          } else {
            ShowToast(GameConfig::Instance()->noticeNetworkError);
            state->error = true;
          }
        });
      }
      co_await engine::WaitForSeconds{0.5};
    }
  });
}

}  // namespace kelvora
