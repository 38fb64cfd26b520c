// SPDX-License-Identifier: MIT
// The home view's rows without the scene: the cross-promotion row and its configured chance,
// the numbering through new and last unlocked songs, and the random pick's locked songs first.
#include <gtest/gtest.h>

#include <set>

#include "ads/ads_module.h"
#include "engine/core/game_object.h"
#include "online/gsm.h"
#include "player/user_local_data.h"
#include "songs/home_ui.h"
#include "songs/songs_service.h"
#include "support/test_host.h"

namespace kelvora {
namespace {

using Json = nlohmann::json;

class HomeRows : public ::testing::Test {
 protected:
  void SetUp() override {
    home = &engine::GameObject::Create("Home").AddComponent<HomeUI>();
    songs = SongsService::Instance();
    catalogue = songs->listSongsFromData();
    ASSERT_GE(catalogue->size(), 16u);
  }
  void CacheOneEntry(int id) {
    AdsModule::Instance()->cacheAds(Json::array({{{"id", id},
                                                  {"url", "https://store.example/app"},
                                                  {"img_url", ""},
                                                  {"image_id", "app"},
                                                  {"name", "Other app"},
                                                  {"description", "Try it"},
                                                  {"version", 1}}}));
  }
  // How many of `builds` fresh builds (seeds 1..builds) put a cross-promotion row in.
  int RowsWithPromotion(int builds) {
    int seen = 0;
    for (int seed = 1; seed <= builds; ++seed) {
      home->SeedRandom(static_cast<std::uint64_t>(seed));
      home->BuildRows();
      for (const CellData& row : home->listComponents) seen += row.type == "other_game" ? 1 : 0;
    }
    return seen;
  }
  // Unlocks the catalogue's first `n` songs and locks the rest.
  void UnlockFirst(std::size_t n) {
    for (std::size_t i = 0; i < catalogue->size(); ++i) songs->setSongStatus((*catalogue)[i]->id, i < n ? 1 : 0);
  }

  testing::TestHost host;
  HomeUI* home = nullptr;
  SongsService* songs = nullptr;
  SongsService::Catalogue catalogue;
};

TEST_F(HomeRows, CrossPromotionRowFollowsTheConfiguredChance) {
  CacheOneEntry(7);
  constexpr int kBuilds = 60;
  // No sign-in object at all: the default chance of 100.
  EXPECT_EQ(RowsWithPromotion(kBuilds), kBuilds);

  struct Case {
    const char* name;
    Json config;
    int expectedMin, expectedMax;
  } cases[] = {
      {"no member", Json::object(), kBuilds, kBuilds},
      {"0 never", {{"rate_show_custom_ads", 0}}, 0, 0},
      {"100 always", {{"rate_show_custom_ads", 100}}, kBuilds, kBuilds},
      {"negative never", {{"rate_show_custom_ads", -5}}, 0, 0},
      {"50 sometimes", {{"rate_show_custom_ads", 50}}, 12, 48},
      {"not a number: default", {{"rate_show_custom_ads", "none"}}, kBuilds, kBuilds},
  };
  GSM* gsm = GSM::Instance();
  for (const Case& c : cases) {
    gsm->CONFIG = GSData(c.config);
    const int seen = RowsWithPromotion(kBuilds);
    EXPECT_GE(seen, c.expectedMin) << c.name;
    EXPECT_LE(seen, c.expectedMax) << c.name;
  }
}

TEST_F(HomeRows, ThePromotionRowFollowsTheFeaturedSongAndIsGoneOnceClicked) {
  CacheOneEntry(7);
  home->BuildRows();
  ASSERT_GE(home->listComponents.size(), 3u);
  EXPECT_EQ(home->listComponents[0].type, "main_song");
  const CellData& promo = home->listComponents[1];
  EXPECT_EQ(promo.type, "other_game");
  EXPECT_EQ(promo.height, 250);
  EXPECT_EQ(promo.index, 0) << "the promotion row shows no number";
  ASSERT_TRUE(promo.jsonData);
  EXPECT_EQ((*promo.jsonData)["id"], 7);
  EXPECT_EQ(home->listComponents[2].index, 1) << "the numbering starts after it";

  UserLocalData::Instance()->SetClickAdsID(7, 1);
  home->BuildRows();
  for (const CellData& row : home->listComponents) EXPECT_NE(row.type, "other_game");
}

TEST_F(HomeRows, NewSongsInStoredOrderThenLastUnlockedContinueTheNumbers) {
  UnlockFirst(catalogue->size());
  const std::string a = (*catalogue)[5]->id, b = (*catalogue)[2]->id, c = (*catalogue)[9]->id;
  songs->setSongInfo(a, Json{{"song_id", a}, {"song_name", "A"}, {"singer", "S"}}.dump());
  songs->setSongInfo(b, Json{{"song_id", b}, {"song_name", "B"}, {"singer", "S"}}.dump());
  songs->setListNewSong(a + "," + b);
  songs->setListLastSongsUnlock(c);
  home->BuildRows();
  std::vector<std::pair<std::string, int>> got;
  for (const CellData& row : home->listComponents) {
    if (row.type == "new_song" || row.type == "last_song_unlock") got.emplace_back(row.data->id, row.index);
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{a, 1}, {b, 2}, {c, 3}}));
  EXPECT_EQ((*home->listComponents[1].jsonData)["index"], 1);
  EXPECT_EQ(home->listComponents.back().index, 3 + HomeUI::NUMBER_NORMAL_SONG);
}

TEST_F(HomeRows, TheRandomPickTakesLockedSongsFirst) {
  const std::size_t total = catalogue->size();
  struct Case {
    std::size_t locked;
    int expectLocked;
  } cases[] = {{12, 10}, {4, 4}, {0, 0}};
  for (const Case& c : cases) {
    UnlockFirst(total - c.locked);
    for (int seed = 1; seed <= 5; ++seed) {
      home->SeedRandom(static_cast<std::uint64_t>(seed));
      home->BuildRows();
      ASSERT_EQ(home->listSongNormal.size(), static_cast<std::size_t>(HomeUI::NUMBER_NORMAL_SONG));
      std::set<std::string> distinct;
      for (std::size_t i = 0; i < home->listSongNormal.size(); ++i) {
        const auto& song = home->listSongNormal[i];
        distinct.insert(song->id);
        EXPECT_EQ(songs->isSongUnlock(song->id), static_cast<int>(i) >= c.expectLocked)
            << c.locked << " locked, pick " << i;
        EXPECT_EQ(song->unlock, songs->isSongUnlock(song->id));
      }
      EXPECT_EQ(distinct.size(), home->listSongNormal.size()) << "no song twice";
    }
  }
}

}  // namespace
}  // namespace kelvora
