// SPDX-License-Identifier: MIT
// SongsService: the catalogue, the per-song stored values and the stored id lists.
#include "songs/songs_service.h"

#include <algorithm>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "core/data_io_manager.h"
#include "engine/core/background_work.h"
#include "core/game_config.h"
#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/prefs/player_prefs.h"
#include "songs/data_name.h"
#include "songs/list_song_controller.h"
#include "songs/song_description.h"

namespace kelvora {
namespace {

using engine::Debug;
using engine::PlayerPrefs;

constexpr const char* kRecentAddNewSongs = "recent_add_new_songs";
constexpr std::string_view kSongInfoPrefix = "song_info_";
// A server list's catalogue is assembled by up to this many threads, each given this many songs
// at least.
constexpr std::size_t kAssemblyThreads = 4;
constexpr std::size_t kSongsPerAssemblyThread = 5000;
constexpr const char* kListAllSongsFromServer = "list_all_songs_from_server";
constexpr const char* kListNewSongsFromServer = "list_new_songs_from_server";

void SaveInt(const std::string& key, int value) {
  PlayerPrefs::SetInt(key, value);
  PlayerPrefs::Save();
}

void SaveString(const std::string& key, const std::string& value) {
  PlayerPrefs::SetString(key, value);
  PlayerPrefs::Save();
}

void SaveList(const std::vector<std::string>& list, const char* key) {
  if (auto saved = DataIOManager::GetInstance().Save(list, key); !saved) {
    Debug::LogError(std::string("cannot store the list ") + key + ": " + saved.error().message);
  }
}

// A catalogue entry for a song the server described.
std::shared_ptr<Song> SongFromDescription(const std::string& id, SongDescription&& info, bool unlocked) {
  auto song = std::make_shared<Song>(id, id, std::move(info.songName), std::move(info.singer), unlocked, false);
  song->hasSongData = info.hasSongData;
  return song;
}

}  // namespace

void SongsService::Awake() {
  if (!CheckInstance()) return;
  songData = SongData::LoadBuiltIn();
  const std::string musicFolder = engine::Application::persistentDataPath() + "/MusicData";
  if (auto made = engine::MakeDirectories(musicFolder); !made) {
    Debug::LogError("cannot create " + musicFolder + ": " + made.error().message);
  }
}

std::shared_ptr<SongData> SongsService::getSongData() {
  if (!songData) songData = SongData::LoadBuiltIn();
  return songData;
}

const std::vector<std::string>& SongsService::listSongsIDDefault() {
  if (_listSongsIDDefault) return *_listSongsIDDefault;
  const std::string& language = engine::SystemInfo::systemLanguage();
  Debug::Log("Country Code In Client :: " + language);
  const auto& byCountry = ListSongController::listSongIdsByCountry();
  auto it = language == "Unknown" ? byCountry.end() : byCountry.find(language);
  _listSongsIDDefault = it != byCountry.end() ? it->second : ListSongController::listSongIds();
  return *_listSongsIDDefault;
}

void SongIdIndex::Build() {
  first_.reserve(ids_.size());
  for (std::size_t k = 0; k < ids_.size(); ++k) first_.try_emplace(ids_[k], static_cast<std::uint32_t>(k));
}

std::size_t SongIdIndex::Find(std::string_view id) const {
  auto it = first_.find(id);
  return it == first_.end() ? npos : it->second;
}

SongsService::Catalogue SongsService::listSongsFromData() {
  if (storedLoad_) FinishStoredCatalogue(/*wait=*/true);
  const int recentAdd = PlayerPrefs::GetInt(kRecentAddNewSongs, 0);
  if (_listSongsFromData && !_listSongsFromData->empty() && recentAdd != 1) return _listSongsFromData;

  std::optional<std::vector<std::string>> fromServer = GetListAllSongsFromServer();
  const std::vector<std::string>& ids = fromServer && !fromServer->empty() ? *fromServer : listSongsIDDefault();

  // First record of each id in the asset; the asset may hold thousands of songs.
  std::unordered_map<std::string_view, const SongPtr*> assetById;
  if (const std::shared_ptr<SongData> asset = getSongData()) {
    assetById.reserve(asset->listSong.size());
    for (const SongPtr& s : asset->listSong)
      if (s) assetById.try_emplace(s->id, &s);
  }

  auto catalogue = std::make_shared<std::vector<SongPtr>>();
  catalogue->reserve(ids.size());
  for (const std::string& id : ids) {
    if (auto it = assetById.find(id); it != assetById.end()) {
      const SongPtr& song = *it->second;
      song->UpdateData();
      catalogue->push_back(song);
      continue;
    }
    if (SongPtr song = SongFromStoredDescription(id)) catalogue->push_back(std::move(song));
  }
  SetCatalogue(std::move(catalogue), nullptr);
  PlayerPrefs::DeleteKey(kRecentAddNewSongs);
  return _listSongsFromData;
}

void SongsService::SetCatalogue(Catalogue catalogue, std::shared_ptr<const SongIdIndex> index) {
  _listSongsFromData = std::move(catalogue);
  indexed_ = index ? _listSongsFromData : nullptr;
  index_ = std::move(index);
  ++catalogueGeneration_;
}

const SongIdIndex& SongsService::IndexOf(const Catalogue& catalogue) {
  if (!index_ || indexed_ != catalogue) {
    std::vector<std::string> ids;
    ids.reserve(catalogue ? catalogue->size() : 0);
    if (catalogue)
      for (const SongPtr& s : *catalogue) ids.push_back(s ? s->id : std::string());
    index_ = std::make_shared<const SongIdIndex>(std::move(ids));
    indexed_ = catalogue;
  }
  return *index_;
}

std::vector<std::pair<std::string, std::string>> SongsService::StoredSongInfoEntries() {
  std::vector<std::pair<std::string, std::string>> entries;
  const auto& values = PlayerPrefs::Store().values();
  for (auto it = values.lower_bound(std::string(kSongInfoPrefix)); it != values.end() && it->first.starts_with(kSongInfoPrefix);
       ++it) {
    if (const std::string* text = std::get_if<std::string>(&it->second)) entries.emplace_back(it->first, *text);
  }
  return entries;
}

void SongsService::PrepareStoredCatalogue() {
  if (storedLoad_ || (_listSongsFromData && !_listSongsFromData->empty())) return;
  const std::string listPath = ListAllSongsFromServerPath();
  if (!engine::FileExists(listPath)) return;
  std::promise<PreparedCatalogue> promise;
  auto load = std::make_unique<StoredLoad>();
  load->result = promise.get_future();
  load->generation = catalogueGeneration_;
  storedLoad_ = std::move(load);
  engine::Ref<SongsService> self(this);
  engine::BackgroundWork::Get().Run(
      [promise = std::move(promise), listPath, entries = StoredSongInfoEntries(), builtIn = BuiltInSongIds()]() mutable {
        try {
          std::optional<std::vector<std::string>> ids = DataIOManager::LoadFromFile<std::vector<std::string>>(listPath);
          promise.set_value(PrepareCatalogue(ids ? std::move(*ids) : std::vector<std::string>{}, entries, builtIn));
        } catch (...) {
          promise.set_exception(std::current_exception());
        }
        return true;
      },
      [self](bool) {
        if (SongsService* songs = self.get()) songs->FinishStoredCatalogue(/*wait=*/false);
      });
}

void SongsService::FinishStoredCatalogue(bool wait) {
  if (!storedLoad_) return;
  std::unique_ptr<StoredLoad> load = std::move(storedLoad_);
  if (wait) Debug::LogWarning("SongsService: the catalogue was needed before it was built; waiting for it");
  std::optional<PreparedCatalogue> prepared;
  try {
    prepared = load->result.get();
  } catch (const std::exception& e) {
    Debug::LogError(std::string("SongsService: the stored song list could not be assembled: ") + e.what());
  }
  // An empty or unreadable list is left to the assembly, which falls back on the built-in ids.
  if (prepared && !prepared->ids().empty() && load->generation == catalogueGeneration_ &&
      PlayerPrefs::GetInt(kRecentAddNewSongs, 0) != 1) {
    InstallPreparedCatalogue(std::move(*prepared));
  }
  std::vector<std::function<void()>> waiting = std::move(whenCatalogueReady_);
  whenCatalogueReady_.clear();
  for (auto& then : waiting) then();
}

void SongsService::WhenCatalogueReady(std::function<void()> then) {
  if (!then) return;
  if (storedLoad_) {
    whenCatalogueReady_.push_back(std::move(then));
  } else {
    then();
  }
}

SongsService::SongPtr SongsService::SongFromStoredDescription(const std::string& id) {
  // getSongInfo's rules, without building the whole description.
  const std::string key = std::string(kSongInfoPrefix) + id;
  const std::string text = PlayerPrefs::GetString(key, "");
  if (text.empty()) return nullptr;
  std::optional<SongDescription> info = ReadSongDescription(text);
  if (!info) {
    Debug::LogError("the stored description " + key + " is not a JSON object");
    return nullptr;
  }
  // The id names level and audio files later: one from the server must stay a plain name.
  if (auto safe = CheckDataName(id); !safe) {
    Debug::LogError("song id \"" + id + "\" from the server refused: " + safe.error().message);
    return nullptr;
  }
  return SongFromDescription(id, std::move(*info), isSongUnlock(id));
}

SongsService::PreparedCatalogue SongsService::PrepareCatalogue(
    std::vector<std::string> ids, const std::vector<std::pair<std::string, std::string>>& infoEntries,
    const std::vector<std::string>& builtInIds) {
  PreparedCatalogue prepared;
  std::shared_ptr<SongIdIndex> index(new SongIdIndex(std::move(ids), SongIdIndex::Unbuilt{}));
  const std::vector<std::string>& listed = index->ids();
  prepared.songs.resize(listed.size());
  std::unordered_map<std::string_view, const std::string*> byId;
  byId.reserve(infoEntries.size());
  for (const auto& [key, text] : infoEntries) byId[std::string_view(key).substr(kSongInfoPrefix.size())] = &text;
  for (const std::string& id : builtInIds) byId.erase(id);
  const auto assemble = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      const std::string& id = listed[k];
      auto it = byId.find(id);
      if (it == byId.end()) continue;
      std::optional<SongDescription> info = ReadSongDescription(*it->second);
      // Refused ones are left to the main thread, which logs why as the assembly does.
      if (!info || !CheckDataName(id).ok()) continue;
      prepared.songs[k] = SongFromDescription(id, std::move(*info), false);
    }
  };
  // Each song is read on its own, into its own slot: a large list is shared out among a few
  // threads (each with its own allocator arena), the calling one among them.
  const std::size_t n = listed.size();
  const std::size_t threads =
      n < kSongsPerAssemblyThread ? 1 : std::min<std::size_t>({kAssemblyThreads, std::max(1u, std::thread::hardware_concurrency()), n / kSongsPerAssemblyThread});
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(assemble, n * t / threads, n * (t + 1) / threads);
  // The id index of a large list is made beside the assembly, which only reads the ids.
  if (threads > 1) {
    helpers.emplace_back([&index] { index->Build(); });
  } else {
    index->Build();
  }
  assemble(0, n / threads);
  for (std::thread& helper : helpers) helper.join();
  prepared.index = std::move(index);
  return prepared;
}

std::vector<std::string> SongsService::BuiltInSongIds() {
  std::vector<std::string> ids;
  if (const std::shared_ptr<SongData> asset = getSongData()) {
    ids.reserve(asset->listSong.size());
    for (const SongPtr& s : asset->listSong)
      if (s) ids.push_back(s->id);
  }
  return ids;
}

std::unordered_set<std::string_view> SongsService::UnlockedSongIds() {
  // The unlocked songs are few next to a large catalogue: one ordered walk over their keys
  // instead of a key made and looked up per song.
  std::unordered_set<std::string_view> unlocked;
  constexpr std::string_view prefix = "unlock_song_";
  const auto& values = PlayerPrefs::Store().values();
  for (auto it = values.lower_bound(std::string(prefix)); it != values.end() && it->first.starts_with(prefix); ++it) {
    if (const int* v = std::get_if<int>(&it->second); v && *v > 0) {
      unlocked.insert(std::string_view(it->first).substr(prefix.size()));
    }
  }
  return unlocked;
}

void SongsService::RefreshUnlockStates(const std::vector<SongPtr>& songs) {
  const std::unordered_set<std::string_view> unlocked = UnlockedSongIds();
  for (const SongPtr& song : songs)
    if (song) song->unlock = unlocked.count(song->id) > 0;
}

void SongsService::InstallPreparedCatalogue(PreparedCatalogue&& prepared) {
  std::unordered_map<std::string_view, const SongPtr*> assetById;
  if (const std::shared_ptr<SongData> asset = getSongData()) {
    assetById.reserve(asset->listSong.size());
    for (const SongPtr& s : asset->listSong)
      if (s) assetById.try_emplace(s->id, &s);
  }
  const std::unordered_set<std::string_view> unlocked = UnlockedSongIds();
  const std::vector<std::string>& ids = prepared.ids();
  auto catalogue = std::make_shared<std::vector<SongPtr>>();
  catalogue->reserve(ids.size());
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const std::string& id = ids[k];
    if (auto it = assetById.find(id); it != assetById.end()) {
      const SongPtr& song = *it->second;
      song->UpdateData();
      catalogue->push_back(song);
    } else if (SongPtr& song = prepared.songs[k]) {
      song->unlock = unlocked.count(id) > 0;
      catalogue->push_back(std::move(song));
    } else if (SongPtr stored = SongFromStoredDescription(id)) {
      catalogue->push_back(std::move(stored));
    }
  }
  // Ids left out move the songs after them: their index is made again when first needed.
  const bool whole = catalogue->size() == ids.size();
  SetCatalogue(std::move(catalogue), whole ? std::move(prepared.index) : nullptr);
  PlayerPrefs::DeleteKey(kRecentAddNewSongs);
}

SongsService::SongPtr SongsService::getSongByID(const std::string& songID) {
  const Catalogue list = listSongsFromData();
  const std::size_t k = IndexOf(list).Find(songID);
  return k == SongIdIndex::npos ? nullptr : (*list)[k];
}

SongsService::SongPtr SongsService::getPreviousSong(const std::string& songID) {
  const Catalogue list = listSongsFromData();
  const std::size_t k = IndexOf(list).Find(songID);
  return k == SongIdIndex::npos || k == 0 ? nullptr : (*list)[k - 1];
}

SongsService::SongPtr SongsService::getNextSong(const std::string& songID) {
  const Catalogue list = listSongsFromData();
  const std::size_t k = IndexOf(list).Find(songID);
  return k == SongIdIndex::npos || k + 1 >= list->size() ? nullptr : (*list)[k + 1];
}

std::vector<SongsService::SongPtr> SongsService::getListSongLocked() {
  const Catalogue list = listSongsFromData();
  const std::unordered_set<std::string_view> unlocked = UnlockedSongIds();
  std::vector<SongPtr> out;
  for (const SongPtr& s : *list)
    if (!unlocked.count(s->id)) out.push_back(s);
  return out;
}

std::vector<SongsService::SongPtr> SongsService::getListSongUnLocked() {
  const Catalogue list = listSongsFromData();
  const std::unordered_set<std::string_view> unlocked = UnlockedSongIds();
  std::vector<SongPtr> out;
  for (const SongPtr& s : *list)
    if (unlocked.count(s->id)) out.push_back(s);
  return out;
}

int SongsService::getFirstSongLock() {
  const Catalogue list = listSongsFromData();
  for (std::size_t k = 0; k < list->size(); ++k)
    if (!isSongUnlock((*list)[k]->id)) return k >= 1 ? static_cast<int>(k) - 1 : 0;
  return 0;
}

bool SongsService::hasSongData(const std::string& songID) {
  for (const std::string& id : listSongsIDDefault())
    if (id == songID) return true;
  if (auto safe = CheckDataName(songID); !safe) {
    Debug::LogError("song id \"" + songID + "\" refused for a level file: " + safe.error().message);
    return false;
  }
  return engine::FileExists(engine::Application::persistentDataPath() + "/" + songID + ".json");
}

bool SongsService::HasSongAudioFile(const Song& song) {
  const std::string fileID = song.GetFileID();
  if (auto safe = CheckDataName(fileID); !safe) {
    Debug::LogError("file id \"" + fileID + "\" refused for an audio file: " + safe.error().message);
    return false;
  }
  return engine::FileExists(engine::Application::persistentDataPath() + "/MusicData/" + fileID + ".mp3");
}

void SongsService::setSongStatus(const std::string& id, int status) { SaveInt("unlock_song_" + id, status); }
bool SongsService::isSongUnlock(const std::string& id) { return PlayerPrefs::GetInt("unlock_song_" + id, 0) > 0; }

bool SongsService::saveHighScore(const std::string& id, int score) {
  if (getHighScore(id) >= score) return false;
  SaveInt("high_score_" + id, score);
  return true;
}
int SongsService::getHighScore(const std::string& id) { return PlayerPrefs::GetInt("high_score_" + id, 0); }

bool SongsService::saveHighScoreStar(const std::string& id, int star) {
  if (star >= 4) star = 3;
  if (getHighScoreStar(id) >= star) return false;
  SaveInt("high_score_star_" + id, star);
  return true;
}
int SongsService::getHighScoreStar(const std::string& id) { return PlayerPrefs::GetInt("high_score_star_" + id, 0); }

void SongsService::setFavoriteSong(const std::string& id, int isFavorite) { SaveInt("favorite_song_" + id, isFavorite); }
bool SongsService::isFavoriteSong(const std::string& id) { return PlayerPrefs::GetInt("favorite_song_" + id, 0) > 0; }

void SongsService::setNumberAdsOfSong(const std::string& id, int num) { SaveInt("ads_song_" + id, num); }
int SongsService::getNumberAdsOfSong(const std::string& id) { return PlayerPrefs::GetInt("ads_song_" + id, 0); }

void SongsService::setSongInfo(const std::string& id, const std::string& songInfo) {
  SaveString(std::string(kSongInfoPrefix) + id, songInfo);
  ++catalogueGeneration_;
}

std::vector<std::pair<std::string, std::string>> SongsService::SongInfoEntries(
    std::vector<std::pair<std::string, std::string>> infos) {
  for (auto& [id, text] : infos) id.insert(0, kSongInfoPrefix);
  // In key order, the last of equal keys kept: the store takes an ordered batch fastest.
  std::stable_sort(infos.begin(), infos.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  auto kept = std::unique(infos.rbegin(), infos.rend(), [](const auto& a, const auto& b) { return a.first == b.first; });
  infos.erase(infos.begin(), kept.base());
  return infos;
}

void SongsService::StoreSongInfoEntries(std::vector<std::pair<std::string, std::string>> entries) {
  PlayerPrefs::Store().SetStrings(std::move(entries));
  PlayerPrefs::Save();
  ++catalogueGeneration_;
}

std::optional<engine::json::Json> SongsService::getSongInfo(const std::string& id) {
  const std::string key = std::string(kSongInfoPrefix) + id;
  const std::string text = PlayerPrefs::GetString(key, "");
  if (text.empty()) return std::nullopt;
  engine::json::Json info = engine::json::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (info.is_discarded() || !info.is_object()) {
    Debug::LogError("the stored description " + key + " is not a JSON object");
    return std::nullopt;
  }
  return info;
}

void SongsService::SetListAllSongsFromServer(const std::vector<std::string>& list) {
  SaveList(list, kListAllSongsFromServer);
  ++catalogueGeneration_;
}
std::string SongsService::ListAllSongsFromServerPath() { return DataIOManager::FilePath(kListAllSongsFromServer); }
engine::Status SongsService::WriteListAllSongsFromServer(const std::string& path, const std::vector<std::string>& list) {
  return DataIOManager::SaveToFile(list, path);
}
std::optional<std::vector<std::string>> SongsService::GetListAllSongsFromServer() {
  return DataIOManager::GetInstance().Load<std::vector<std::string>>(kListAllSongsFromServer);
}
void SongsService::SetListNewSongsFromServer(const std::vector<std::string>& list) {
  SaveList(list, kListNewSongsFromServer);
}
bool SongsService::HasDamagedServerList() {
  bool damaged = false;
  for (const char* key : {kListAllSongsFromServer, kListNewSongsFromServer}) {
    const std::string path = DataIOManager::FilePath(key);
    if (!engine::FileExists(path) || DataIOManager::GetInstance().Load<std::vector<std::string>>(key)) continue;
    engine::Debug::LogWarning("SongsService: the stored server song list " + path + " is unreadable");
    damaged = true;
  }
  return damaged;
}

std::optional<std::vector<std::string>> SongsService::GetListNewSongsFromServer() {
  return DataIOManager::GetInstance().Load<std::vector<std::string>>(kListNewSongsFromServer);
}

std::vector<std::string> SongsService::SplitIds(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  std::size_t from = 0;
  for (std::size_t comma; (comma = text.find(',', from)) != std::string::npos; from = comma + 1)
    out.push_back(text.substr(from, comma - from));
  out.push_back(text.substr(from));
  return out;
}

void SongsService::setListNewSong(const std::string& ids) { SaveString("list_new_song_id", ids); }
std::vector<std::string> SongsService::getListNewSongs() { return SplitIds(PlayerPrefs::GetString("list_new_song_id", "")); }

void SongsService::setLastSongID(const std::string& id) { SaveString("last_song_id", id); }
std::string SongsService::getLastSongID() {
  return PlayerPrefs::GetString("last_song_id", GameConfig::Current().MAIN_GAME_ID);
}

void SongsService::setListSongsExtra(const std::string& ids) { SaveString("list_song_extra_id", ids); }
std::vector<std::string> SongsService::getListSongsExtra() {
  return SplitIds(PlayerPrefs::GetString("list_song_extra_id", ""));
}
void SongsService::addSongExtra(const std::string& id) {
  const std::string stored = PlayerPrefs::GetString("list_song_extra_id", "");
  setListSongsExtra(stored.empty() ? id : stored + "," + id);
}

void SongsService::setListSongVersion(int version) { SaveInt("list_song_version", version); }
int SongsService::getListSongVersion() { return PlayerPrefs::GetInt("list_song_version", 1); }

void SongsService::setNumberSongClient(int number) { SaveInt("number_song_client", number); }
int SongsService::getNumberSongClient() {
  return PlayerPrefs::GetInt("number_song_client", GameConfig::Current().NUMBER_SONG_OFFLINE);
}

}  // namespace kelvora
