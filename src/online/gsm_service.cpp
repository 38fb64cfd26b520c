// SPDX-License-Identifier: MIT
// GSMService: request objects and reply handling.
#include "online/gsm_service.h"

#include "core/this_platform.h"

#include <limits>

#include "engine/app/application.h"
#include "engine/core/background_work.h"
#include "engine/core/debug.h"
#include "engine/prefs/player_prefs.h"
#include "net/image_downloader.h"
#include "online/gsm.h"
#include "player/user_local_data.h"
#include "songs/songs_service.h"
#include "ui/toast.h"

namespace kelvora {

namespace {

std::vector<std::string> StringList(const GSData& o, const char* key) {
  std::vector<std::string> out;
  auto it = o.find(key);
  if (it == o.end() || !it->is_array()) return out;
  for (const auto& v : *it) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

// An int32 member; absent when missing, not an integer, or out of range.
std::optional<int> IntMember(const GSData& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<std::int64_t>();
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
    return std::nullopt;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(v);
}

std::string JoinIds(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (id.find(',') != std::string::npos) continue;  // would read back as two ids
    if (!out.empty()) out += ',';
    out += id;
  }
  return out;
}

}  // namespace

// What a song-list reply asks the device to store, read off the main thread.
struct SongListUpdate {
  bool ok = false;  // the reply's "result" is true
  std::vector<std::pair<std::string, std::string>> infoEntries;  // SongsService::SongInfoEntries
  std::vector<std::string> all, fresh;
  std::optional<std::string> newSongIds;  // the comma-joined new ids, when the reply names them
  std::optional<int> version;             // the list's own version, when the reply gives it
  std::optional<SongsService::PreparedCatalogue> catalogue;  // of `all`, when the reply has one
};

namespace {

SongListUpdate ReadSongListReply(std::optional<sdk::BackendJson> payload, const std::vector<std::string>& builtInIds) {
  SongListUpdate update;
  std::optional<GSData> reply = payload ? GSM::ToGameJson(*payload) : std::nullopt;
  payload.reset();
  if (!GSResultTrue(reply)) return update;
  update.ok = true;
  update.version = IntMember(*reply, "version");
  std::vector<std::pair<std::string, std::string>> descriptions;
  if (auto it = reply->find("list_songs_data"); it != reply->end() && it->is_array()) {
    descriptions.reserve(it->size());
    for (const auto& song : *it) {
      if (!song.is_object()) continue;
      auto sid = song.find("song_id");
      if (sid == song.end() || !sid->is_string()) continue;
      descriptions.emplace_back(sid->get<std::string>(), song.dump());
    }
  }
  update.infoEntries = SongsService::SongInfoEntries(std::move(descriptions));
  update.all = StringList(*reply, "list_songs_id");
  update.fresh = StringList(*reply, "list_new_songs_id");
  // The home list's new-song rows read this one; a reply naming none clears them.
  if (reply->contains("list_new_songs_id")) update.newSongIds = JoinIds(update.fresh);
  if (!update.all.empty()) update.catalogue = SongsService::PrepareCatalogue(update.all, update.infoEntries, builtInIds);
  return update;
}

}  // namespace

engine::Coroutine GSMService::StoreSongList(std::shared_ptr<SongListUpdate> update, int serverVersion) {
  if (!update->ok) {
    isLoadingAllSongsData = false;
    engine::Debug::Log("Get list songs from server Fail");
    if (ToastManager* toasts = ToastManager::Instance()) toasts->showToast("Mạng làm sao thế nhể, vui lòng thử lại sau!");
    co_return;
  }
  SongsService* songs = SongsService::Instance();
  // A slice of the descriptions a frame, so that no frame holds them all. The list's version is
  // raised only once everything is stored: a launch that ends before keeps the version it had,
  // and its next sign-in fetches the list again.
  auto& entries = update->infoEntries;
  for (std::size_t from = 0; from < entries.size(); from += kSongInfosPerFrame) {
    if (from > 0) co_await engine::NextFrame{};
    const auto begin = entries.begin() + static_cast<std::ptrdiff_t>(from);
    const auto end = entries.begin() + static_cast<std::ptrdiff_t>(std::min(entries.size(), from + kSongInfosPerFrame));
    songs->StoreSongInfoEntries({std::make_move_iterator(begin), std::make_move_iterator(end)});
  }
  entries = {};
  bool listStored = true;
  if (!update->all.empty()) {
    // Its file too is written off the main thread; the rest waits for it.
    auto written = std::make_shared<std::optional<engine::Status>>();
    engine::BackgroundWork::Get().Run(
        [list = std::move(update->all), path = SongsService::ListAllSongsFromServerPath()] {
          return SongsService::WriteListAllSongsFromServer(path, list);
        },
        [written](engine::Status status) { *written = std::move(status); });
    while (!written->has_value()) co_await engine::NextFrame{};
    if (!**written) {
      // The version stays as it was, so the next sign-in fetches the list again.
      engine::Debug::LogError("cannot store the server's song list: " + (*written)->error().message);
      listStored = false;
    }
  }
  if (!update->fresh.empty()) songs->SetListNewSongsFromServer(update->fresh);
  if (update->newSongIds) songs->setListNewSong(*update->newSongIds);
  // A server may answer for a second from a list it read before an import that the sign-in
  // already counted: the list is kept under its own version, so the next sign-in fetches again.
  if (listStored) {
    UserLocalData::Instance()->SongDataVersion(update->version ? std::min(*update->version, serverVersion)
                                                               : serverVersion);
  }
  if (update->catalogue) {
    // What the rebuild flag would make the next access assemble, already assembled.
    songs->InstallPreparedCatalogue(std::move(*update->catalogue));
  } else {
    engine::PlayerPrefs::SetInt("recent_add_new_songs", 1);
  }
  engine::PlayerPrefs::Save();
  songs->CheckAndUnlockFirstSong();
  isLoadingAllSongsData = false;
}

bool GSMService::IsLoginCompleted() const {
  GSM* gsm = GSM::Instance();
  return gsm && gsm->isLoginComplete && !isLoadingAllSongsData;
}

void GSMService::SetLoginCompletedStatus() { isLoadingAllSongsData = false; }

void GSMService::checkAndGetListSongsFromServer(const GSData& userData, GSBoolCallback) {
  if (const auto v = userData.is_object() ? IntMember(userData, "song_data_version") : std::nullopt) {
    // A stored list that cannot be read would otherwise stay damaged until the server's version
    // moves on: forget the version, and the whole list is fetched again now.
    if (SongsService::Instance()->HasDamagedServerList()) {
      engine::Debug::LogWarning("GSMService: fetching the song lists again");
      UserLocalData::Instance()->SongDataVersion(0);
    }
    const int local = UserLocalData::Instance()->SongDataVersion();
    if (local < *v) {
      const int serverVersion = *v;
      // The reply of a large catalogue is read and made ready to store off the main thread,
      // which then stores it in one step.
      engine::Ref<GSMService> self(this);
      GSM::RQRaw({{"get_song_data_all", true}, {"version", local}},
                 [self, serverVersion](std::optional<sdk::BackendJson> payload) {
                   if (!self) return;
                   engine::BackgroundWork::Get().Run(
                       [payload = std::move(payload), builtIn = SongsService::Instance()->BuiltInSongIds()]() mutable {
                         return ReadSongListReply(std::move(payload), builtIn);
                       },
                       [self, serverVersion](SongListUpdate update) {
                         GSMService* service = self.get();
                         if (!service) return;
                         service->StartCoroutine(
                             service->StoreSongList(std::make_shared<SongListUpdate>(std::move(update)), serverVersion));
                       });
                 });
      return;
    }
  }
  isLoadingAllSongsData = false;
  SongsService::Instance()->CheckAndUnlockFirstSong();
}

void GSMService::RQGetListSongsFromServer(int currentVersion, GSDataCallback callback) {
  GSM::RQ({{"get_song_data_all", true}, {"version", currentVersion}}, std::move(callback));
}

void GSMService::RQGetNewSongData(const std::string& songID, GSBoolCallback callback) {
  GSM::RQ({{"get_song_data", true}, {"song_id", songID}}, [songID, callback](const std::optional<GSData>& reply) {
    bool ok = false;
    if (GSResultTrue(reply)) {
      auto sd = reply->find("song_data");
      if (sd != reply->end() && sd->is_object()) {
        auto level = sd->find("data");
        // The id names a file: one that could leave the data folder is not written.
        if (level != sd->end() && ImageDownloader::IsSafeName(songID)) {
          ok = ImageDownloader::writeText("/" + songID + ".json", level->dump());
        }
      }
    }
    if (callback) callback(ok);
  });
}

void GSMService::RQGetSongDownloadableInfo(const std::string& songID, std::function<void(const GSData&)> callback) {
  GSM::RQ({{"get_song_downloadable_info", true}, {"song_id", songID}, {"is_master", true}},
          [callback](const std::optional<GSData>& reply) {
            if (callback) callback(reply ? *reply : GSData{{"result", false}});
          });
}

void GSMService::RQGetListSongChart(GSDataCallback callback) {
  GSM::RQ({{"get_list_song_chart", true}}, [callback](const std::optional<GSData>& reply) {
    if (!callback) return;
    if (GSResultTrue(reply)) {
      if (auto it = reply->find("list_song"); it != reply->end()) {
        callback(GSData(*it));
        return;
      }
    }
    callback(std::nullopt);
  });
}

void GSMService::SendHighScore(const std::string& songID, int score, int star, GSDataCallback callback) {
  GSM::RQ({{"update_high_score", true},
           {"is_master", true},
           {"score", score},
           {"star", star},
           {"song_id", songID},
           {"game_id", engine::Application::identifier()},
           {"OS", ThisPlatform::Name()}},
          std::move(callback));
}

void GSMService::RQLogListAds(const std::vector<GSData>& adsLogData, GSBoolCallback callback) {
  GSData list = GSData::array();
  for (const auto& e : adsLogData) list.push_back(e);
  GSM::RQ({{"log_ads", true}, {"log_ads_data", std::move(list)}}, [callback](const std::optional<GSData>& reply) {
    if (callback) callback(GSResultTrue(reply));
  });
}

void GSMService::LogAds(int ads_id, const std::string& type) {
  const GSData entry = {{"id", ads_id}, {"type", type}};
  GSM* gsm = GSM::Instance();
  if (!gsm || !gsm->isLogin) return;
  RQLogListAds({entry}, [](bool) {});
}

void GSMService::RQGetListNewSong(int currentVersion, GSDataCallback callback) {
  GSM::RQ({{"get_list_new_songs", true}, {"list_song_version", currentVersion}}, std::move(callback));
}

void GSMService::UpdatePlayerCoin(int coin, int type, GSDataCallback callback) {
  GSM::RQ({{"update_player_coin", true}, {"coin", coin}, {"type", type}}, std::move(callback));
}

}  // namespace kelvora
