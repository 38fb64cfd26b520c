// SPDX-License-Identifier: MIT
// The home scene's list logic without the scene: search ranking and refining, the jump to the
// unlock frontier, segment backgrounds and artist templates, ranking rows, the update check and
// the nickname bounds.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/game_config.h"
#include "engine/app/application.h"
#include "engine/core/game_object.h"
#include "engine/core/text.h"
#include "engine/render/renderer.h"
#include "engine/ui/kit.h"
#include "online/account_popups.h"
#include "online/leaderboard.h"
#include "songs/list_song_controller.h"
#include "songs/song_ui_resources.h"
#include "songs/songs_service.h"
#include "support/test_host.h"

namespace kelvora {
namespace {

class ListLogic : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Canvas& canvas = engine::UiKit::CreateCanvas("C");
    field = &engine::UiKit::CreateInputField("Search", &canvas.transform(), "");
    list = &engine::GameObject::Create("List").AddComponent<ListSongController>();
    list->searchInputField = field;
    catalogue = SongsService::Instance()->listSongsFromData();
    ASSERT_GT(catalogue->size(), 12u);
  }
  std::vector<std::string> Ids(const SongRows& songs) {
    std::vector<std::string> out;
    for (const auto& s : songs) out.push_back(s->id);
    return out;
  }

  testing::TestHost host;
  engine::InputField* field = nullptr;
  ListSongController* list = nullptr;
  SongsService::Catalogue catalogue;
};

TEST_F(ListLogic, TitleMatchesComeFirstEachSongOnceInCatalogueOrder) {
  // A key that is in some titles and some singers: every title match, then singer-only ones.
  const std::string key = "a";
  auto result = list->SearchSongs(key);
  std::vector<std::string> titles, singers;
  for (const auto& s : *catalogue) {
    if (engine::text::ToLower(s->songNameUnicode).find(key) != std::string::npos) {
      titles.push_back(s->id);
    } else if (engine::text::ToLower(s->singerUnicode).find(key) != std::string::npos) {
      singers.push_back(s->id);
    }
  }
  ASSERT_FALSE(singers.empty());
  titles.insert(titles.end(), singers.begin(), singers.end());
  EXPECT_EQ(Ids(result), titles);
}

TEST_F(ListLogic, ALongerKeyRefinesThePreviousResultOtherwiseTheWholeCatalogueIsScanned) {
  const int all = static_cast<int>(catalogue->size());
  const auto first = list->SearchSongs("o");
  EXPECT_EQ(list->lastSearchScanned, all);
  const auto refined = list->SearchSongs("on");
  EXPECT_EQ(list->lastSearchScanned, static_cast<int>(first.size()));
  list->SearchSongs("o");  // shorter: does not contain "on"
  EXPECT_EQ(list->lastSearchScanned, all);
  list->SearchSongs("on");
  list->onToggleSearchBySinger();
  // The same songs; a refined search keeps the previous result's order, a full one the catalogue's.
  auto again = Ids(list->SearchSongs("on"));
  auto before = Ids(refined);
  std::sort(again.begin(), again.end());
  std::sort(before.begin(), before.end());
  EXPECT_EQ(again, before);
  EXPECT_EQ(list->lastSearchScanned, all) << "a toggle makes the next search scan everything";
  // Accents on either side.
  EXPECT_EQ(Ids(list->SearchSongs("Đèn Sài")), Ids(list->SearchSongs("den sai")));
}

TEST_F(ListLogic, SearchMatchesWithinOneFieldAndFollowsANewCatalogue) {
  auto small = std::make_shared<std::vector<std::shared_ptr<Song>>>();
  small->push_back(std::make_shared<Song>("s1", "", "Mùa Hạ", "Diệp Thảo", true, false));
  small->push_back(std::make_shared<Song>("s2", "", "Ca Dao", "Luna Vale", true, false));
  small->push_back(nullptr);  // a hole in the list is never a match
  small->push_back(std::make_shared<Song>("s3", "", "Night Drive", "Mùa Band", true, false));
  SongsService& songs = *SongsService::Instance();
  songs._listSongsFromData = small;
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"mua", {"s1", "s3"}},  // a title, then a singer-only match
      {"ha", {"s1"}},         // in both of one song's fields: listed once
      {"hac", {}},            // no title runs on into the next song's
      {"a\nc", {}},          // nor across the end of a field
      {"", {"s1", "s2", "s3"}},
      {"VALE", {"s2"}},
  };
  for (const auto& [key, expected] : cases) {
    SCOPED_TRACE(key);
    list->onToggleSearchBySongName();
    EXPECT_EQ(Ids(list->SearchSongs(key)), expected);
  }
  // Another catalogue: the next search reads it, even where the key would refine.
  list->SearchSongs("a");
  auto other = std::make_shared<std::vector<std::shared_ptr<Song>>>();
  other->push_back(std::make_shared<Song>("o1", "", "Paper Boats", "Ashby Row", true, false));
  songs._listSongsFromData = other;
  EXPECT_EQ(Ids(list->SearchSongs("ash")), (std::vector<std::string>{"o1"}));
  EXPECT_EQ(list->lastSearchScanned, 1);
  songs._listSongsFromData = catalogue;
}

TEST_F(ListLogic, TheAllSongsTabJumpsTwoRowsAboveTheRowBeforeTheFirstLockedSong) {
  SongsService& songs = *SongsService::Instance();
  for (std::size_t i = 0; i < catalogue->size(); ++i) songs.setSongStatus((*catalogue)[i]->id, i < 10 ? 1 : 0);
  list->loadListSong(ListSongController::ALL_SONGS, true);
  EXPECT_EQ(list->lastJumpRow, 7);
  EXPECT_TRUE(list->listSongs[9]->unlock);
  EXPECT_FALSE(list->listSongs[10]->unlock);
  songs.setSongStatus((*catalogue)[1]->id, 0);
  for (std::size_t i = 1; i < catalogue->size(); ++i) songs.setSongStatus((*catalogue)[i]->id, 0);
  list->loadListSong(ListSongController::ALL_SONGS, true);
  EXPECT_EQ(list->lastJumpRow, 0) << "never above row 0";
  list->loadListSong(ListSongController::FAVOURITE_SONGS, true);
  EXPECT_EQ(list->lastJumpRow, 0);
  EXPECT_TRUE(list->listSongs.empty());
}

TEST(SongUIResourcesTest, SegmentsTemplatesAndModels) {
  SongUIResources res;
  res.defaultBackgroundSpriteList.resize(4);
  const struct { int number; int picture; } cases[] = {{1, 0}, {2, 0}, {3, 1}, {5, 1}, {6, 2}, {11, 3}, {12, 0}, {14, 0}, {15, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(res.GetDefaultBackground(c.number), &res.defaultBackgroundSpriteList[c.picture]) << c.number;
  }
  EXPECT_EQ(SongUIResources().GetDefaultBackground(3), nullptr);
  EXPECT_EQ(SongUIModel::TemplateOf("Luna-Vale_Midnight"), "luna-vale");
  EXPECT_EQ(SongUIModel::TemplateOf("NoUnderscore"), "nounderscore");

  auto fallback = std::make_shared<SongUIModel>();
  fallback->idTemplate = "__default__";
  auto luna = std::make_shared<SongUIModel>();
  luna->idTemplate = "luna-vale";
  res.listSongUIModel = {fallback, luna};
  EXPECT_EQ(res.GetSongUIModel("luna-vale_x", false), luna);
  EXPECT_EQ(res.GetSongUIModel("unknown_x", false), fallback);
}

// Segment pictures are made when a row first shows them: only the segments shown, each once.
TEST(SongUIResourcesTest, SegmentPicturesAreMadeOnFirstUseOnly) {
  testing::TestHost host;
  engine::Renderer& renderer = host.host().renderer();
  SongUIResources res;
  res.defaultBackgroundSpriteList.resize(4);
  std::vector<int> made;
  res.makeDefaultBackground = [&](int slot) {
    made.push_back(slot);
    engine::Sprite s;
    s.texture = renderer.CreateTexture(2, 2, std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(slot))).value_or({});
    return s;
  };
  for (int number : {1, 2, 1, 3, 4}) ASSERT_TRUE(*res.GetDefaultBackground(number)) << number;
  EXPECT_EQ(made, (std::vector<int>{0, 1}));
  EXPECT_FALSE(res.defaultBackgroundSpriteList[2]);
  EXPECT_NE(res.GetDefaultBackground(1)->texture, res.GetDefaultBackground(3)->texture);
  // A picture authored up front is kept, not remade.
  res.defaultBackgroundSpriteList[3].texture = renderer.CreateTexture(2, 2, std::vector<std::uint8_t>(16, 9)).value_or({});
  const engine::Texture authored = res.defaultBackgroundSpriteList[3].texture;
  EXPECT_EQ(res.GetDefaultBackground(10)->texture, authored);
  EXPECT_EQ(made.size(), 2u);
}

TEST(LeaderboardRows, NamesScoresAndRanksFromTheWire) {
  const GSData ranking = {
      {"all",
       {{{"playerID", "abcdefghijklmnop"}, {"score", 900}, {"rank", 1}},
        {{"playerID", "short"}, {"userName", ""}, {"score", 800}, {"rank", 3}},
        {{"playerID", "p3"}, {"userName", "Mai"}, {"score", 700}, {"rank", 4}},
        "not a row",
        {{"playerID", "p5"}}}},
      {"daily", GSData::array()}};
  const auto rows = ListPlayerRanking::ReadBoard(ranking, "all");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].userName, "Playerabcdefghij");
  EXPECT_EQ(rows[1].userName, "Playershort");
  EXPECT_EQ(rows[2].userName, "Mai");
  EXPECT_EQ(rows[3].score, 0);
  EXPECT_EQ(rows[3].rank, 0);
  EXPECT_TRUE(ListPlayerRanking::ReadBoard(ranking, "weekly").empty());
}

TEST(AccountPopups, UpdateCheckUsesTheFirstEntryOfThisAppAndNicknamesTheirBounds) {
  testing::TestHost host;
  auto& go = engine::GameObject::Create("Update");
  auto& popup = go.AddComponent<GameUpdatePopup>();
  auto& box = engine::GameObject::Create("Box");
  popup.container = &box;
  const std::string app = engine::Application::identifier();
  const int built = GameConfig::Instance()->GAME_VERSION_NUM;
  const struct { GSData config; bool shown; } cases[] = {
      {GSData::object(), false},
      {{{"app_version_info", {{{"app_id", app}, {"app_version", built}}}}}, false},
      {{{"app_version_info", {{{"app_id", app}, {"app_version", built - 1}}}}}, true},
      {{{"app_version_info", {{{"app_id", app}, {"app_version", built + 1}}}}}, true},
      {{{"app_version_info", {{{"app_id", "other"}, {"app_version", 1}}, {{"app_id", app}, {"app_version", built}}}}}, false},
      {{{"app_version_info", {{{"app_id", app}, {"app_version", built}}, {{"app_id", app}, {"app_version", 1}}}}}, false},
  };
  for (const auto& c : cases) {
    box.SetActive(false);
    popup.checkAndShowUpdatePopup(c.config);
    EXPECT_EQ(box.activeSelf(), c.shown) << c.config.dump();
  }
  popup.checkAndShowUpdatePopup(std::nullopt);

  engine::Canvas& canvas = engine::UiKit::CreateCanvas("C");
  auto& editor = engine::GameObject::Create("Editor").AddComponent<UserUpdateController>();
  editor.inputField = &engine::UiKit::CreateInputField("Name", &canvas.transform(), "");
  const struct { std::string name; bool ok; } names[] = {
      {"abcd", false}, {"abcde", true}, {std::string(20, 'x'), true}, {std::string(21, 'x'), false}, {"Đức Anh", true}};
  for (const auto& n : names) {
    editor.inputField->SetText(n.name, false);
    EXPECT_EQ(editor.UpdateUserName(), n.ok) << n.name;
  }
  editor.Show("0123456789abc");
  EXPECT_EQ(editor.inputField->text(), "Player0123456789");
}

}  // namespace
}  // namespace kelvora
