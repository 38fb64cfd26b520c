// SPDX-License-Identifier: MIT
// SongsService's unlock rules: prices, one unlock, the last-unlocked list, the free first song,
// the random unlock, unlocking everything and the once-per-version lock-state setup.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "core/game_config.h"
#include "engine/core/debug.h"
#include "engine/prefs/player_prefs.h"
#include "player/user_local_data.h"
#include "songs/list_song_controller.h"
#include "songs/songs_service.h"

namespace kelvora {
namespace {

using engine::Debug;
using engine::PlayerPrefs;

// The values read here; the built-in ones while the application quits and GameConfig is gone.
struct UnlockConfig {
  int MAX_NUMBER_ADS_TO_UNLOCK_SONG = 4;
  int NUMBER_COIN_UNLOCK_PER_SONG = 5;
  int MAX_NUMBER_COIN_TO_UNLOCK_SONG = 30;
  std::vector<std::array<int, 2>> NUMBER_STAR_TO_UNLOCK_SONG_BY_SEGMENT = {{1, 1}, {99999, 2}};
  int NUMBER_STAR_TO_UNLOCK_SONG = 2;
  int NUMBER_SONG_LAST_UNLOCK = 2;
  int SONG_DATA_VERSION = 6;
};

UnlockConfig Config() {
  UnlockConfig c;
  if (const GameConfig* g = GameConfig::Instance()) {
    c.MAX_NUMBER_ADS_TO_UNLOCK_SONG = g->MAX_NUMBER_ADS_TO_UNLOCK_SONG;
    c.NUMBER_COIN_UNLOCK_PER_SONG = g->NUMBER_COIN_UNLOCK_PER_SONG;
    c.MAX_NUMBER_COIN_TO_UNLOCK_SONG = g->MAX_NUMBER_COIN_TO_UNLOCK_SONG;
    c.NUMBER_STAR_TO_UNLOCK_SONG_BY_SEGMENT = g->NUMBER_STAR_TO_UNLOCK_SONG_BY_SEGMENT;
    c.NUMBER_STAR_TO_UNLOCK_SONG = g->NUMBER_STAR_TO_UNLOCK_SONG;
    c.NUMBER_SONG_LAST_UNLOCK = g->NUMBER_SONG_LAST_UNLOCK;
    c.SONG_DATA_VERSION = g->SONG_DATA_VERSION;
  }
  return c;
}

void SaveInt(const std::string& key, int value) {
  PlayerPrefs::SetInt(key, value);
  PlayerPrefs::Save();
}

std::string JoinWithTrailingCommas(std::vector<std::string>::const_iterator from,
                                   std::vector<std::string>::const_iterator to) {
  std::string out;
  for (; from != to; ++from) out += *from + ",";
  return out;
}

}  // namespace

int SongsService::getNumberAdsNeedToUnLock(int n) {
  const int price = static_cast<int>(std::ceil(static_cast<double>(n) / 3.0));
  return std::clamp(price, 0, std::max(0, Config().MAX_NUMBER_ADS_TO_UNLOCK_SONG));
}

int SongsService::GetNumberCoinNeedToUnlock(int n) {
  // In 64 bits: a large count times the price per song must not wrap to a small price.
  const UnlockConfig c = Config();
  const std::int64_t price = static_cast<std::int64_t>(n) * c.NUMBER_COIN_UNLOCK_PER_SONG;
  const std::int64_t cap = std::max(0, c.MAX_NUMBER_COIN_TO_UNLOCK_SONG);
  return static_cast<int>(std::clamp<std::int64_t>(price, 0, cap));
}

int SongsService::getNumberStarNeedToUnLock(int n) {
  const UnlockConfig c = Config();
  for (const auto& row : c.NUMBER_STAR_TO_UNLOCK_SONG_BY_SEGMENT)
    if (row[0] > n) return row[1];
  return c.NUMBER_STAR_TO_UNLOCK_SONG;
}

void SongsService::UnlockSong(const std::string& songID) {
  setSongStatus(songID, 1);
  setLastSongsUnlock(songID);
  setTotalNumberSongUnlock(getTotalNumberSongUnlock() + 1);
}

SongsService::SongPtr SongsService::unlockRandomSong() {
  const std::vector<SongPtr> locked = getListSongLocked();
  if (locked.empty()) return nullptr;
  std::uniform_int_distribution<std::size_t> pick(0, locked.size() - 1);
  const SongPtr& chosen = locked[pick(random_)];
  UnlockSong(chosen->id);
  return chosen;
}

void SongsService::unlockAllSong() {
  if (!getSongData()) {
    Debug::LogError("Song Data is null");
    return;
  }
  for (const SongPtr& s : *listSongsFromData()) UnlockSong(s->id);
}

void SongsService::UnlockFirstSong(bool local) {
  UserLocalData* user = UserLocalData::Instance();
  if (!user) return;
  const int flag = local ? user->IsUnlockFirstSongLocal() : user->IsUnlockFirstSong();
  const Catalogue list = listSongsFromData();
  if (local) {
    Debug::Log("CheckAndUnlockFirstSongLocal :: " + std::to_string(flag) + " -- " + std::to_string(list->size()));
  }
  if (flag != 0 || list->empty()) return;
  UnlockSong(list->front()->id);
  if (local)
    user->IsUnlockFirstSongLocal(1);
  else
    user->IsUnlockFirstSong(1);
}

// The first song is the catalogue's: while the stored one is being built, once it is there.
void SongsService::CheckAndUnlockFirstSong() {
  WhenCatalogueReady([this] { UnlockFirstSong(false); });
}
void SongsService::CheckAndUnlockFirstSongLocal() {
  WhenCatalogueReady([this] { UnlockFirstSong(true); });
}

void SongsService::setTotalNumberSongUnlock(int total) { SaveInt("total_number_song_unlock", total); }
int SongsService::getTotalNumberSongUnlock() { return PlayerPrefs::GetInt("total_number_song_unlock", 0); }
void SongsService::countTotalNumberSongUnlock() { setTotalNumberSongUnlock(getTotalNumberSongUnlock() + 1); }

void SongsService::setListLastSongsUnlock(const std::string& ids) {
  PlayerPrefs::SetString("last_songs_unlock", ids);
  PlayerPrefs::Save();
}
std::vector<std::string> SongsService::getListLastSongsUnlock() {
  return SplitIds(PlayerPrefs::GetString("last_songs_unlock", ""));
}

void SongsService::setLastSongsUnlock(const std::string& songID) {
  const std::vector<std::string> list = getListLastSongsUnlock();
  if (list.empty()) {
    setListLastSongsUnlock(songID);
  } else if (static_cast<int>(list.size()) < Config().NUMBER_SONG_LAST_UNLOCK) {
    setListLastSongsUnlock(JoinWithTrailingCommas(list.begin(), list.end()) + songID);
  } else {
    // Exactly the oldest entry goes, even when a lowered limit leaves the list longer.
    setListLastSongsUnlock(JoinWithTrailingCommas(list.begin() + 1, list.end()) + songID);
  }
}

void SongsService::setUnlockRandomSongStatus(int status) { SaveInt("will_unlock_random_song", status); }
bool SongsService::willUnlockRandomSong() { return PlayerPrefs::GetInt("will_unlock_random_song", 0) == 1; }

bool SongsService::isSetupStatusListSong(int version) {
  return PlayerPrefs::GetInt("setup_song_data_version", 0) >= version;
}
void SongsService::setupStatusListSong(int version) { SaveInt("setup_song_data_version", version); }

void SongsService::CheckAndUpdateListSong() {
  const int version = Config().SONG_DATA_VERSION;
  if (isSetupStatusListSong(version)) return;
  setupStatusListSong(version);
  const std::vector<std::string>& unlockedByDefault = ListSongController::listSongIdsDefaultUnlock();
  int counter = 0;
  for (const SongPtr& s : *listSongsFromData()) {
    if (std::find(unlockedByDefault.begin(), unlockedByDefault.end(), s->id) != unlockedByDefault.end()) {
      setSongStatus(s->id, 1);
      ++counter;
    } else if (isSongUnlock(s->id)) {
      ++counter;
    }
  }
  setTotalNumberSongUnlock(counter);
}

std::vector<std::string> SongsService::getListSongIDToUnlock(const std::string& currentSongID, int numSong) {
  std::vector<std::string> out;
  // Asking for none gives none (a count below 1 would otherwise never reach 0 and take all).
  if (numSong < 1) return out;
  bool passed = false;
  for (const SongPtr& s : *listSongsFromData()) {
    if (!passed) {
      passed = s->id == currentSongID;
      continue;
    }
    if (isSongUnlock(s->id)) continue;
    out.push_back(s->id);
    if (--numSong == 0) break;
  }
  return out;
}

}  // namespace kelvora
