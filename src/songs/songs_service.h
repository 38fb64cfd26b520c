// SPDX-License-Identifier: MIT
// SongsService: the song catalogue (assembled from the server's or the built-in id list), every
// per-song stored value, the stored id lists, and the unlock rules over the lock states.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/game_string.h"
#include "core/singleton.h"
#include "engine/core/result.h"
#include "engine/json/field_table.h"
#include "songs/song.h"
#include "songs/song_data.h"

namespace kelvora {

class SongsService : public SceneSingleton<SongsService> {
 public:
  using SongPtr = std::shared_ptr<Song>;
  // Shared and never changed once built: a rebuild makes a new list, so a caller still walking
  // the previous one is not pulled from under.
  using Catalogue = std::shared_ptr<const std::vector<SongPtr>>;

  std::shared_ptr<SongData> songData;                           // the built-in asset, or null
  std::optional<std::vector<std::string>> _listSongsIDDefault;  // fixed on first use
  Catalogue _listSongsFromData;                                 // the cached catalogue

  // Loads the asset and makes the "MusicData" folder in the data folder.
  void Awake() override;

  // The asset, loaded again when the field is empty.
  std::shared_ptr<SongData> getSongData();

  // The built-in ids for this device's language.
  const std::vector<std::string>& listSongsIDDefault();
  // The catalogue, in order. Rebuilt while empty and once after each new server list; otherwise
  // the cached list at the cost of one preference read.
  Catalogue listSongsFromData();

  // The catalogue of a new server list, assembled off the main thread from the descriptions that
  // came with the list (a large catalogue takes a good part of a second to assemble) and made
  // the cached one on the main thread by InstallPreparedCatalogue, as the assembly would build it.
  struct PreparedCatalogue {
    std::vector<std::string> ids;  // the server's list, in order
    // Per id: the song made from the list's own description; null when the id is a built-in
    // song's, or came without a usable description (the main thread resolves those).
    std::vector<SongPtr> songs;
  };
  // Any thread. `infoEntries`: the list's descriptions as SongInfoEntries made them;
  // `builtInIds`: the ids of the SongData asset, which win over descriptions.
  static PreparedCatalogue PrepareCatalogue(std::vector<std::string> ids,
                                            const std::vector<std::pair<std::string, std::string>>& infoEntries,
                                            const std::vector<std::string>& builtInIds);
  // The ids of the SongData asset, for PrepareCatalogue.
  std::vector<std::string> BuiltInSongIds();
  // Makes the prepared catalogue the cached one and clears the rebuild flag.
  void InstallPreparedCatalogue(PreparedCatalogue&& prepared);
  // Sets each song's `unlock` copy from its lock state, reading the lock states once.
  void RefreshUnlockStates(const std::vector<SongPtr>& songs);

  SongPtr getSongByID(const std::string& songID);
  SongPtr getPreviousSong(const std::string& songID);
  SongPtr getNextSong(const std::string& songID);
  std::vector<SongPtr> getListSongLocked();
  std::vector<SongPtr> getListSongUnLocked();
  // The index just before the first locked song; 0 when song 0 is locked or none is.
  int getFirstSongLock();
  // Whether the song's level is part of the game or already downloaded.
  bool hasSongData(const std::string& songID);
  // Whether "<data folder>/MusicData/<file id>.mp3" exists.
  bool HasSongAudioFile(const Song& song);
  // Makes sure the song's level file and audio are on the device, fetching what is missing
  // under the loading overlay, then calls `cb` (may be empty). Returns at once; when nothing is
  // missing `cb` has already run. After a failure (a toast for network errors) `cb` never runs.
  // Downloaded audio is kept only when it decodes to its level's length within a second; a bad
  // file is deleted and downloaded once more.
  void PrepareSongBeforePlay(const Song& song, std::function<void()> cb);
  // Told to the player when a song's audio came damaged from two downloads in a row.
  static inline const GameString kNoticeDamagedDownload{
      "", "The song could not be downloaded whole. Please try again later.",
      "Không tải được trọn bài hát. Vui lòng thử lại sau."};

  // Per-song values ("<prefix><id>" in the preference store; every write saves the store).
  void setSongStatus(const std::string& id, int status);
  bool isSongUnlock(const std::string& id);
  // False, writing nothing, unless `score` beats the stored one.
  bool saveHighScore(const std::string& id, int score);
  int getHighScore(const std::string& id);
  // Stars above 3 count as 3; then as saveHighScore.
  bool saveHighScoreStar(const std::string& id, int star);
  int getHighScoreStar(const std::string& id);
  void setFavoriteSong(const std::string& id, int isFavorite);
  bool isFavoriteSong(const std::string& id);
  void setNumberAdsOfSong(const std::string& id, int num);
  int getNumberAdsOfSong(const std::string& id);
  void setSongInfo(const std::string& id, const std::string& songInfo);
  // The preference entries that setSongInfo would make of each (id, description), in key order,
  // a later description of an id winning. Any thread: a large list is ordered off the main one.
  static std::vector<std::pair<std::string, std::string>> SongInfoEntries(
      std::vector<std::pair<std::string, std::string>> infos);
  // Stores entries made by SongInfoEntries in one batch, saved once.
  void StoreSongInfoEntries(std::vector<std::pair<std::string, std::string>> entries);
  // The stored description; null when none is stored or it is not a JSON object.
  std::optional<engine::json::Json> getSongInfo(const std::string& id);

  // Id lists from the server, in the binary list store. Null when missing or unreadable.
  void SetListAllSongsFromServer(const std::vector<std::string>& list);
  // SetListAllSongsFromServer in two halves, for a list large enough to write off the main
  // thread: the file's place (main thread), then its write there (any thread).
  static std::string ListAllSongsFromServerPath();
  static engine::Status WriteListAllSongsFromServer(const std::string& path, const std::vector<std::string>& list);
  std::optional<std::vector<std::string>> GetListAllSongsFromServer();
  void SetListNewSongsFromServer(const std::vector<std::string>& list);
  // True when a stored server list exists but cannot be read (logged). Such a list reads as
  // absent, so the catalogue falls back on the built-in tables until it is fetched again.
  bool HasDamagedServerList();
  std::optional<std::vector<std::string>> GetListNewSongsFromServer();

  // Comma-joined lists and single values in the preference store.
  void setListNewSong(const std::string& ids);
  std::vector<std::string> getListNewSongs();
  void setLastSongID(const std::string& id);
  std::string getLastSongID();
  void setListSongsExtra(const std::string& ids);
  std::vector<std::string> getListSongsExtra();
  void addSongExtra(const std::string& id);
  void setListSongVersion(int version);
  int getListSongVersion();
  void setNumberSongClient(int number);
  int getNumberSongClient();

  // Unlock prices for the next unlock, `n` being getTotalNumberSongUnlock().
  int getNumberAdsNeedToUnLock(int n);
  int GetNumberCoinNeedToUnlock(int n);
  int getNumberStarNeedToUnLock(int n);

  // One unlock: lock state, last-unlocked list, count. Does not touch any Song's `unlock` copy.
  void UnlockSong(const std::string& songID);
  // A locked song chosen at random, unlocked; null when none is locked.
  SongPtr unlockRandomSong();
  void unlockAllSong();
  void CheckAndUnlockFirstSong();
  void CheckAndUnlockFirstSongLocal();

  void setTotalNumberSongUnlock(int total);
  int getTotalNumberSongUnlock();
  void countTotalNumberSongUnlock();
  void setListLastSongsUnlock(const std::string& ids);
  std::vector<std::string> getListLastSongsUnlock();
  void setLastSongsUnlock(const std::string& songID);
  void setUnlockRandomSongStatus(int status);
  bool willUnlockRandomSong();
  bool isSetupStatusListSong(int version);
  void setupStatusListSong(int version);

  // Sets up the lock states once per song-data version.
  void CheckAndUpdateListSong();
  // The ids of the next `numSong` locked songs after `currentSongID` in catalogue order.
  std::vector<std::string> getListSongIDToUnlock(const std::string& currentSongID, int numSong);

  // The random unlock's generator, for reproducible runs.
  void SeedRandom(std::uint64_t seed) { random_.seed(seed); }

  // A comma-joined list: empty text is no ids; otherwise every piece, untrimmed, empty ones kept.
  static std::vector<std::string> SplitIds(const std::string& text);

 private:
  void UnlockFirstSong(bool local);
  // A song from the stored description of `id`; null (logged when damaged) when there is none.
  SongPtr SongFromStoredDescription(const std::string& id);
  // The ids whose lock state is unlocked, read in one pass over the store; they stay valid
  // until the store next changes.
  std::unordered_set<std::string_view> UnlockedSongIds();

  std::mt19937_64 random_{std::random_device{}()};
};

}  // namespace kelvora
