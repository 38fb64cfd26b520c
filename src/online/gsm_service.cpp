// SPDX-License-Identifier: MIT
// GSMService: request objects and reply handling.
#include "online/gsm_service.h"

#include "core/this_platform.h"

#include <limits>

#include "engine/app/application.h"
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
      engine::Ref<GSMService> self(this);
      RQGetListSongsFromServer(local, [self, serverVersion](const std::optional<GSData>& reply) {
        if (GSMService* service = self.get()) service->isLoadingAllSongsData = false;
        if (!GSResultTrue(reply)) {
          engine::Debug::Log("Get list songs from server Fail");
          if (ToastManager* toasts = ToastManager::Instance()) {
            toasts->showToast("Mạng làm sao thế nhể, vui lòng thử lại sau!");
          }
          return;
        }
        SongsService* songs = SongsService::Instance();
        if (auto it = reply->find("list_songs_data"); it != reply->end() && it->is_array()) {
          for (const auto& song : *it) {
            if (!song.is_object()) continue;
            auto sid = song.find("song_id");
            if (sid == song.end() || !sid->is_string()) continue;
            songs->setSongInfo(sid->get<std::string>(), song.dump());
          }
        }
        if (auto all = StringList(*reply, "list_songs_id"); !all.empty()) songs->SetListAllSongsFromServer(all);
        if (auto fresh = StringList(*reply, "list_new_songs_id"); !fresh.empty())
          songs->SetListNewSongsFromServer(fresh);
        // The home list's new-song rows read this one; a reply naming none clears them.
        if (reply->contains("list_new_songs_id")) songs->setListNewSong(JoinIds(StringList(*reply, "list_new_songs_id")));
        UserLocalData::Instance()->SongDataVersion(serverVersion);
        engine::PlayerPrefs::SetInt("recent_add_new_songs", 1);
        engine::PlayerPrefs::Save();
        songs->CheckAndUnlockFirstSong();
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
