// SPDX-License-Identifier: MIT
// SongsService: the song catalogue (assembled from the server's or the built-in id list), every
// per-song stored value, the stored id lists, and the unlock rules over the lock states.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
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

// Where each id first stands in a catalogue's list of ids: a lookup by id in a large catalogue is
// one hash lookup instead of a walk. Plain data, made on any thread.
class SongIdIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  explicit SongIdIndex(std::vector<std::string> ids) : ids_(std::move(ids)) { Build(); }
  // The position of the first `id`; npos when it is not there.
  std::size_t Find(std::string_view id) const;
  const std::vector<std::string>& ids() const { return ids_; }

 private:
  friend class SongsService;
  // The ids now, the lookup table by Build(): a large list's is made beside its assembly.
  struct Unbuilt {};
  SongIdIndex(std::vector<std::string> ids, Unbuilt) : ids_(std::move(ids)) {}
  void Build();

  std::vector<std::string> ids_;
  std::unordered_map<std::string_view, std::uint32_t> first_;  // views into ids_
};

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
  // the cached list at the cost of one preference read. While the stored list's catalogue is
  // being built (PrepareStoredCatalogue) it waits for that one and swaps it in.
  Catalogue listSongsFromData();

  // Main thread, at boot. Builds the catalogue of the stored server list on the worker thread —
  // a large one takes a good part of a second to read and assemble — from a copy of the stored
  // descriptions, and swaps it in on a later frame, unless what it was made from has changed
  // meanwhile (a newer list stored, a catalogue made another way). Nothing when no server list
  // is stored or a catalogue is already there.
  void PrepareStoredCatalogue();
  // True from PrepareStoredCatalogue until its catalogue is swapped in or dropped.
  bool IsCatalogueLoading() const { return storedLoad_ != nullptr; }
  // Runs `then` when no stored catalogue is being built: at once, or once it is swapped in.
  void WhenCatalogueReady(std::function<void()> then);

  // The catalogue of a new server list, assembled off the main thread from the descriptions that
  // came with the list (a large catalogue takes a good part of a second to assemble) and made
  // the cached one on the main thread by InstallPreparedCatalogue, as the assembly would build it.
  struct PreparedCatalogue {
    // The server's list, in order, with where each id first stands; the catalogue's own index
    // when every id gives a song.
    std::shared_ptr<const SongIdIndex> index;
    // Per id: the song made from the list's own description; null when the id is a built-in
    // song's, or came without a usable description (the main thread resolves those).
    std::vector<SongPtr> songs;
    const std::vector<std::string>& ids() const { return index->ids(); }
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
  // The stored descriptions, as PrepareCatalogue takes them, in key order.
  static std::vector<std::pair<std::string, std::string>> StoredSongInfoEntries();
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

  // Makes `catalogue` (with its id index, when known) the cached one.
  void SetCatalogue(Catalogue catalogue, std::shared_ptr<const SongIdIndex> index);
  // The id index of `catalogue`, made on first use when it came without one.
  const SongIdIndex& IndexOf(const Catalogue& catalogue);
  // Swaps in the stored list's catalogue once it is built (waiting for it when `wait`), unless
  // it has gone stale; then runs what waited for it.
  void FinishStoredCatalogue(bool wait);

  std::mt19937_64 random_{std::random_device{}()};
  // The catalogue the index is of (held, so that a new one at the same address is not mistaken
  // for it).
  Catalogue indexed_;
  std::shared_ptr<const SongIdIndex> index_;
  // Raised whenever the cached catalogue is replaced or what it is made from is stored anew: a
  // catalogue built from an older state is not swapped in.
  std::uint64_t catalogueGeneration_ = 0;
  struct StoredLoad {
    std::future<PreparedCatalogue> result;  // broken when the work never ran
    std::uint64_t generation = 0;
  };
  std::unique_ptr<StoredLoad> storedLoad_;
  std::vector<std::function<void()>> whenCatalogueReady_;
};

}  // namespace kelvora
