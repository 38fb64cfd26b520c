// SPDX-License-Identifier: MIT
// GSMService: the game's requests to the backend (song list, level data, audio address, chart,
// scores, ad logs), each one object in the GSM.RQ envelope, and the flag that holds the boot
// scene until the song list is up to date.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/singleton.h"
#include "engine/core/coroutine.h"
#include "online/gs_data.h"

namespace kelvora {

struct SongListUpdate;

class GSMService : public Singleton<GSMService> {
 public:
  bool isLoadingAllSongsData = true;
  // The chart as the server last sent it in this process: one request per launch.
  std::optional<GSData> chartOfThisSession;

  // Sign-in ended and the song-list check is over.
  bool IsLoginCompleted() const;
  void SetLoginCompletedStatus();
  // The boot-time check; `callback` is accepted and never called.
  void checkAndGetListSongsFromServer(const GSData& userData, GSBoolCallback callback = {});

  void RQGetListSongsFromServer(int currentVersion, GSDataCallback callback);
  // Writes the song's level file "/<songID>.json" in the data folder; true when it did.
  void RQGetNewSongData(const std::string& songID, GSBoolCallback callback);
  // The reply, or {"result": false} when it had none.
  void RQGetSongDownloadableInfo(const std::string& songID, std::function<void(const GSData&)> callback);
  // "list_song" on success, else absent.
  void RQGetListSongChart(GSDataCallback callback);
  void SendHighScore(const std::string& songID, int score, int star, GSDataCallback callback = {});
  // Each entry {"id": int, "type": string}.
  void RQLogListAds(const std::vector<GSData>& adsLogData, GSBoolCallback callback);
  // Sent only while signed in; nothing is kept otherwise.
  void LogAds(int ads_id, const std::string& type);
  void RQGetListNewSong(int currentVersion, GSDataCallback callback);
  void UpdatePlayerCoin(int coin, int type, GSDataCallback callback);

 private:
  // Stores a song-list reply read off the main thread, over a few frames, and ends the
  // song-list check.
  engine::Coroutine StoreSongList(std::shared_ptr<SongListUpdate> update, int serverVersion);
  // A large list's descriptions stored in one frame: a few milliseconds' worth.
  static constexpr std::size_t kSongInfosPerFrame = 10000;
};

}  // namespace kelvora
