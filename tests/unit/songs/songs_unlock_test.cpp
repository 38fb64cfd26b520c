// SPDX-License-Identifier: MIT
// Unlock rules: the price tables, one unlock and the last-unlocked list, the two free-first-song
// flags, the random unlock, unlocking everything, the lock-state setup and the next locked ids.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/game_config.h"
#include "engine/core/debug.h"
#include "engine/prefs/player_prefs.h"
#include "player/user_local_data.h"
#include "songs_fixture.h"

namespace kelvora {
namespace {

using engine::PlayerPrefs;
using testing::SongsFixtureOptions;
using testing::SongsHost;
using Ids = std::vector<std::string>;

// The English fixture catalogue.
const Ids kEnglish = {"ashby-row_velvet-highway", "ashby-row_pocket-thunder"};

// A catalogue of server-described songs in the given order.
void UseCatalogue(SongsService& s, const Ids& ids) {
  for (const auto& id : ids) s.setSongInfo(id, R"({"song_name":"x"})");
  s.SetListAllSongsFromServer(ids);
  PlayerPrefs::SetInt("recent_add_new_songs", 1);
}

TEST(SongsUnlock, PricesWithTheBuiltInConfiguration) {
  SongsHost songs;
  SongsService& s = songs.service();
  struct Row {
    int n, ads, coins, stars;
  };
  const std::vector<Row> rows = {
      {0, 0, 0, 1},   {1, 1, 5, 2},   {2, 1, 10, 2},  {3, 1, 15, 2},    {4, 2, 20, 2},       {5, 2, 25, 2},
      {6, 2, 30, 2},  {7, 3, 30, 2},  {8, 3, 30, 2},  {9, 3, 30, 2},    {10, 4, 30, 2},      {11, 4, 30, 2},
      {1000, 4, 30, 2}, {99998, 4, 30, 2}, {99999, 4, 30, 2}, {2147483647, 4, 30, 2}, {-5, 0, 0, 1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(s.getNumberAdsNeedToUnLock(r.n), r.ads) << r.n;
    EXPECT_EQ(s.GetNumberCoinNeedToUnlock(r.n), r.coins) << r.n;
    EXPECT_EQ(s.getNumberStarNeedToUnLock(r.n), r.stars) << r.n;
  }
}

TEST(SongsUnlock, PricesFollowTheRemoteConfiguration) {
  SongsHost songs;
  SongsService& s = songs.service();
  GameConfig& config = *GameConfig::Instance();
  config.MAX_NUMBER_ADS_TO_UNLOCK_SONG = 10;
  config.NUMBER_COIN_UNLOCK_PER_SONG = 1000000000;
  config.MAX_NUMBER_COIN_TO_UNLOCK_SONG = 2000000000;
  config.NUMBER_STAR_TO_UNLOCK_SONG_BY_SEGMENT = {{3, 1}, {10, 4}};
  config.NUMBER_STAR_TO_UNLOCK_SONG = 7;
  EXPECT_EQ(s.getNumberAdsNeedToUnLock(20), 7);
  EXPECT_EQ(s.getNumberAdsNeedToUnLock(40), 10);
  // 5 x 1e9 does not wrap around to a small or negative price.
  EXPECT_EQ(s.GetNumberCoinNeedToUnlock(5), 2000000000);
  EXPECT_EQ(s.getNumberStarNeedToUnLock(2), 1);
  EXPECT_EQ(s.getNumberStarNeedToUnLock(3), 4);
  EXPECT_EQ(s.getNumberStarNeedToUnLock(10), 7);
}

TEST(SongsUnlock, AdvertisementsStillNeededGrowWithOtherUnlocks) {
  SongsHost songs;
  SongsService& s = songs.service();
  s.setTotalNumberSongUnlock(4);
  s.setNumberAdsOfSong("target", 1);
  auto stillNeeded = [&] {
    return s.getNumberAdsNeedToUnLock(s.getTotalNumberSongUnlock()) - s.getNumberAdsOfSong("target");
  };
  EXPECT_EQ(stillNeeded(), 1);
  for (const char* other : {"o1", "o2", "o3"}) s.UnlockSong(other);
  EXPECT_EQ(s.getTotalNumberSongUnlock(), 7);
  EXPECT_EQ(stillNeeded(), 2);
  // The unlock itself leaves the song's advertisement count alone.
  s.UnlockSong("target");
  EXPECT_EQ(s.getNumberAdsOfSong("target"), 1);
}

TEST(SongsUnlock, OneUnlockSetsStateListAndCountEvenWhenRepeated) {
  SongsHost songs;
  SongsService& s = songs.service();
  const auto record = s.getSongByID("ashby-row_pocket-thunder");
  s.UnlockSong("ashby-row_pocket-thunder");
  EXPECT_TRUE(s.isSongUnlock("ashby-row_pocket-thunder"));
  EXPECT_EQ(PlayerPrefs::GetInt("unlock_song_ashby-row_pocket-thunder"), 1);
  EXPECT_EQ(s.getListLastSongsUnlock(), Ids{"ashby-row_pocket-thunder"});
  EXPECT_EQ(s.getTotalNumberSongUnlock(), 1);
  s.UnlockSong("ashby-row_pocket-thunder");
  EXPECT_EQ(s.getListLastSongsUnlock(), (Ids{"ashby-row_pocket-thunder", "ashby-row_pocket-thunder"}));
  EXPECT_EQ(s.getTotalNumberSongUnlock(), 2);
  EXPECT_FALSE(record->unlock) << "the record's copy is the caller's to refresh";
}

TEST(SongsUnlock, LastUnlockedListKeepsTheNewestAndDropsOneOldest) {
  SongsHost songs;
  SongsService& s = songs.service();
  const std::vector<std::pair<const char*, const char*>> steps = {
      {"a", "a"}, {"b", "a,b"}, {"c", "b,c"}, {"c", "c,c"}, {"d", "c,d"}};
  for (const auto& [id, stored] : steps) {
    s.setLastSongsUnlock(id);
    EXPECT_EQ(PlayerPrefs::GetString("last_songs_unlock"), stored) << id;
  }
  // A longer limit from the remote configuration lets the list grow; a shorter one drops only
  // the oldest entry per unlock.
  GameConfig::Instance()->NUMBER_SONG_LAST_UNLOCK = 3;
  s.setLastSongsUnlock("e");
  EXPECT_EQ(PlayerPrefs::GetString("last_songs_unlock"), "c,d,e");
  GameConfig::Instance()->NUMBER_SONG_LAST_UNLOCK = 1;
  s.setLastSongsUnlock("f");
  EXPECT_EQ(PlayerPrefs::GetString("last_songs_unlock"), "d,e,f");
}

TEST(SongsUnlock, FreeFirstSongOncePerFlagAndTheFlagsAreIndependent) {
  SongsHost songs;
  SongsService& s = songs.service();
  engine::LogCapture log;
  s.CheckAndUnlockFirstSongLocal();
  s.CheckAndUnlockFirstSongLocal();
  EXPECT_EQ(log.Count("CheckAndUnlockFirstSongLocal :: 0 -- 2"), 1);
  EXPECT_EQ(log.Count("CheckAndUnlockFirstSongLocal :: 1 -- 2"), 1);
  EXPECT_TRUE(s.isSongUnlock(kEnglish[0]));
  EXPECT_EQ(s.getTotalNumberSongUnlock(), 1);
  EXPECT_EQ(UserLocalData::Instance()->IsUnlockFirstSongLocal(), 1);
  EXPECT_EQ(UserLocalData::Instance()->IsUnlockFirstSong(), 0);

  // After sign-in the first song of the then-current catalogue is unlocked under the other flag.
  UseCatalogue(s, {"server_first", kEnglish[0]});
  s.CheckAndUnlockFirstSong();
  s.CheckAndUnlockFirstSong();
  EXPECT_TRUE(s.isSongUnlock("server_first"));
  EXPECT_EQ(s.getTotalNumberSongUnlock(), 2);
  EXPECT_EQ(UserLocalData::Instance()->IsUnlockFirstSong(), 1);
  EXPECT_EQ(s.getListLastSongsUnlock(), (Ids{kEnglish[0], "server_first"}));
}

TEST(SongsUnlock, FreeFirstSongWaitsForACatalogue) {
  SongsHost songs({.songData = nullptr});
  SongsService& s = songs.service();
  ASSERT_TRUE(s.listSongsFromData()->empty());
  s.CheckAndUnlockFirstSong();
  s.CheckAndUnlockFirstSongLocal();
  EXPECT_EQ(UserLocalData::Instance()->IsUnlockFirstSong(), 0);
  EXPECT_EQ(UserLocalData::Instance()->IsUnlockFirstSongLocal(), 0);
  EXPECT_EQ(s.getTotalNumberSongUnlock(), 0);
  UseCatalogue(s, {"later_first"});
  s.CheckAndUnlockFirstSong();
  EXPECT_TRUE(s.isSongUnlock("later_first"));
}

TEST(SongsUnlock, RandomUnlockPicksOnlyLockedSongsAndEachCanBePicked) {
  {
    SongsHost songs;
    SongsService& s = songs.service();
    s.setSongStatus(kEnglish[0], 1);
    for (int seed = 0; seed < 20; ++seed) {
      s.SeedRandom(seed);
      s.setSongStatus(kEnglish[1], 0);
      const auto picked = s.unlockRandomSong();
      ASSERT_TRUE(picked);
      EXPECT_EQ(picked->id, kEnglish[1]);
      EXPECT_TRUE(s.isSongUnlock(kEnglish[1]));
    }
    const int count = s.getTotalNumberSongUnlock();
    EXPECT_EQ(s.unlockRandomSong(), nullptr) << "every song is unlocked";
    EXPECT_EQ(s.getTotalNumberSongUnlock(), count);
  }
  SongsHost songs;
  SongsService& s = songs.service();
  const Ids ids = {"r_0", "r_1", "r_2", "r_3"};
  UseCatalogue(s, ids);
  std::set<std::string> picked;
  for (int seed = 0; seed < 200 && picked.size() < ids.size(); ++seed) {
    for (const auto& id : ids) s.setSongStatus(id, 0);
    s.SeedRandom(seed);
    picked.insert(s.unlockRandomSong()->id);
  }
  EXPECT_EQ(picked, std::set<std::string>(ids.begin(), ids.end()));
}

TEST(SongsUnlock, UnlockAllInCatalogueOrder) {
  SongsHost songs({.language = "Vietnamese"});
  SongsService& s = songs.service();
  s.unlockAllSong();
  EXPECT_EQ(s.getTotalNumberSongUnlock(), 3);
  EXPECT_TRUE(s.getListSongLocked().empty());
  EXPECT_EQ(s.getListLastSongsUnlock(), (Ids{"ashby-row_pocket-thunder", "ashby-row_velvet-highway"}));
}

TEST(SongsUnlock, UnlockAllWithoutTheAssetDoesNothing) {
  SongsHost songs({.songData = nullptr});
  SongsService& s = songs.service();
  UseCatalogue(s, {"d_1", "d_2"});
  engine::LogCapture log;
  s.unlockAllSong();
  EXPECT_EQ(log.Count("Song Data is null"), 1);
  EXPECT_FALSE(s.isSongUnlock("d_1"));
  EXPECT_EQ(s.getTotalNumberSongUnlock(), 0);
}

TEST(SongsUnlock, LockStateSetupOncePerSongDataVersion) {
  SongsHost songs({.language = "Vietnamese"});
  SongsService& s = songs.service();
  // diep-thao, pocket (the default unlock), velvet
  s.setSongStatus("ashby-row_velvet-highway", 1);
  s.setTotalNumberSongUnlock(40);
  s.CheckAndUpdateListSong();
  EXPECT_TRUE(s.isSongUnlock("ashby-row_pocket-thunder"));
  EXPECT_FALSE(s.isSongUnlock("diep-thao_chieu-ha-long"));
  EXPECT_EQ(s.getTotalNumberSongUnlock(), 2);
  EXPECT_TRUE(s.isSetupStatusListSong(6));
  EXPECT_TRUE(s.getListLastSongsUnlock().empty()) << "the setup is not an unlock";

  s.setSongStatus("diep-thao_chieu-ha-long", 1);
  s.CheckAndUpdateListSong();
  EXPECT_EQ(s.getTotalNumberSongUnlock(), 2) << "same version: nothing again";
  GameConfig::Instance()->SONG_DATA_VERSION = 7;
  s.CheckAndUpdateListSong();
  EXPECT_EQ(s.getTotalNumberSongUnlock(), 3);
  EXPECT_EQ(PlayerPrefs::GetInt("setup_song_data_version"), 7);
}

TEST(SongsUnlock, NextLockedIdsAfterASong) {
  SongsHost songs;
  SongsService& s = songs.service();
  const Ids ids = {"n_0", "n_1", "n_2", "n_3", "n_4", "n_5"};
  UseCatalogue(s, ids);
  s.setSongStatus("n_2", 1);
  s.setSongStatus("n_4", 1);
  struct Case {
    const char* current;
    int numSong;
    Ids expected;
  };
  const std::vector<Case> cases = {
      {"n_0", 1, {"n_1"}},
      {"n_0", 2, {"n_1", "n_3"}},
      {"n_0", 10, {"n_1", "n_3", "n_5"}},
      {"n_3", 2, {"n_5"}},
      {"n_5", 3, {}},
      {"absent", 3, {}},
      {"n_0", 0, {}},
      {"n_0", -1, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s.getListSongIDToUnlock(c.current, c.numSong), c.expected) << c.current << " " << c.numSong;
}

}  // namespace
}  // namespace kelvora
