// SPDX-License-Identifier: MIT
// The whole loop as a player plays it, headless on a fresh data folder against the embedded
// backend, every step a tap on the screen: boot, home at the frontier, runs that earn coins,
// unlocks by coins and by rewarded ads, a server-only song downloaded and played, favourites,
// an accented search, and the way back home to the view that was left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "ads/rate_popup.h"
#include "core/game_config.h"
#include "engine/core/file_util.h"
#include "engine/core/scene.h"
#include "engine/core/text.h"
#include "engine/input/scripted_input.h"
#include "engine/ui/event_system.h"
#include "engine/ui/layout.h"
#include "engine/ui/selectable.h"
#include "game/tmv_autoplay.h"
#include "game/tmv_game_controller.h"
#include "game/tmv_game_result_ui.h"
#include "game/tmv_game_revival_ui.h"
#include "game/tmv_main_controller.h"
#include "game/tmv_main_ui.h"
#include "game/tmv_music_controller.h"
#include "player/user_local_data.h"
#include "scenes/ads_resources.h"
#include "scenes/boot.h"
#include "scenes/loading_overlays.h"
#include "scenes/scene_home.h"
#include "scenes/tamvolo_game.h"
#include "scenes/ui_resources.h"
#include "sdk/sdk_services.h"
#include "songs/home_main_controller.h"
#include "songs/list_song_controller.h"
#include "songs/song_data.h"
#include "songs/song_ui.h"
#include "songs/songs_service.h"
#include "songs/unlock_song_popup.h"
#include "support/home_scenario.h"
#include "ui/common_popup_window.h"
#include "ui/popup_window_manager.h"
#include "ui/toast.h"

namespace kelvora::testing {
namespace {

namespace fs = std::filesystem;

// Only the backend has this song: neither the built-in catalogue nor the packaged audio.
constexpr const char* kServerSong = "tessa-moravec_tidal-postcard";

class HomeLoop : public HomeScenario {
 protected:
  // The bot of --autoplay, for the runs that should earn their stars.
  void OnSceneLoaded(engine::Scene& scene) override {
    if (scene.name() == kTamvoloGameSceneName && autoplay_) {
      engine::GameObject::Create("RunTools").AddComponent<TMVAutoPlay>();
    }
  }

  // Types into the focused field and ends the edit with the return key.
  void Type(const std::string& text) {
    engine::ScriptedAction a;
    a.at = game_->runtime().time().unscaledTime;
    a.type = engine::ScriptedAction::Type::Text;
    a.text = text;
    game_->host().scriptedInput().Add(a);
    game_->Frames(1);
    game_->Key("return");
    game_->Frames(2);
  }

  // The cell of the song list that shows `id`, when it is on screen in full.
  template <class T>
  T* Cell(const std::string& id) {
    engine::RecyclingList& list = *List().scroller.get();
    const engine::Rect view = engine::UILayout::GetScreenRect(*dynamic_cast<engine::RectTransform*>(&list.transform()));
    for (const auto& ref : list.activeCells()) {
      auto* cell = dynamic_cast<T*>(ref.get());
      if (!cell || typeid(*cell) != typeid(T) || !cell->m_songData || cell->m_songData->id != id) continue;
      const engine::Rect r = engine::UILayout::GetScreenRect(cell->rectTransform());
      if (r.y >= view.y - 0.5f && r.y + r.height <= view.y + view.height + 0.5f) return cell;
    }
    return nullptr;
  }
  // Scrolls the song list with a finger, a short slow drag at a time, until the cell of `id`
  // is on screen in full.
  template <class T>
  T* ScrollTo(const std::string& id) {
    engine::RecyclingList& list = *List().scroller.get();
    const engine::Rect view = engine::UILayout::GetScreenRect(*dynamic_cast<engine::RectTransform*>(&list.transform()));
    const int row = [&] {
      for (int i = 0; i < static_cast<int>(List().listSongs.size()); ++i)
        if (List().listSongs[i]->id == id) return i;
      return -1;
    }();
    for (int i = 0; i < 20 && row >= 0; ++i) {
      if (T* cell = Cell<T>(id)) return cell;
      // Rows further down come up when the finger moves up (screen y grows upwards).
      const bool down = list.RowOffset(row) > list.scrollPosition();
      const float x = view.x + 40, mid = view.y + view.height / 2;
      engine::ScriptedAction a;
      a.at = game_->runtime().time().unscaledTime;
      a.type = engine::ScriptedAction::Type::Drag;
      a.from = {x, mid + (down ? -100.f : 100.f)};
      a.to = {x, mid + (down ? 100.f : -100.f)};
      a.duration = 0.6;
      game_->host().scriptedInput().Add(a);
      game_->Seconds(2);  // the drag and the list coming to rest
    }
    return Cell<T>(id);
  }
  const std::string& SongAt(int row) { return (*Songs().listSongsFromData())[row]->id; }

  CommonPopupWindow& Dialog() { return *Home().GetPopupWindowManager()->Get<CommonPopupWindow>(); }
  UnlockSongPopup& UnlockedPopup() { return *Home().GetPopupWindowManager()->Get<UnlockSongPopup>(); }
  static bool Toasted(const std::string& text) {
    for (Toast* t : engine::FindObjectsOfType<Toast>())
      if (t->infoText == text) return true;
    return false;
  }

  // In the game scene: plays the run to its result (by the bot, or a player who taps start and
  // then keeps still, loses the ball and declines the revival), then taps Home.
  void PlayToResultAndGoHome(const std::string& songID) {
    ASSERT_TRUE(StepUntil([&] { return Active() == kTamvoloGameSceneName && TMVMainController::Instance(); }, 30));
    TMVMainController& main = *TMVMainController::Instance();
    EXPECT_EQ(main.songID, songID);
    TMVGameController& game = *main.gameController.get();
    ASSERT_TRUE(StepUntil([&] { return game.musicController->canStartGame; }, 20));
    TMVGameResultUI& result = *main.gameResultUI.get();
    if (!autoplay_) {
      TapButton(main.mainUI->gameObject(), "StartButton");
      TMVGameRevivalUI& revival = *main.gameRevivalUI.get();
      ASSERT_TRUE(StepUntil([&] { return revival.isShown(); }, 60)) << "the still ring lets a ball fall";
      ASSERT_TRUE(StepUntil([&] { return revival.exitButton->activeSelf(); }, 5));
      TapOn(*revival.exitButton->GetComponent<engine::Button>());
    }
    ASSERT_TRUE(StepUntil([&] { return result.isShown(); }, 150));
    lastStars_ = game.currentStar;
    lastScore_ = game.score;
    game_->Seconds(0.6);
    // A three-star result may ask for a rating first; this player declines every question.
    for (int i = 0; i < 3; ++i) {
      RatePopup* rate = engine::FindObjectOfType<RatePopup>();
      if (!rate || !rate->IsOpen || !rate->cancelButton) break;
      TapOn(*rate->cancelButton);
      game_->Seconds(0.6);
    }
    TapButton(result.gameObject(), "HomeButton");
    ASSERT_TRUE(WaitForHome());
  }

  // A locked cell's offer behind its confirmation: the offer button, then "Yes".
  void AcceptOffer(engine::Button* offer) {
    ASSERT_NE(offer, nullptr);
    TapOn(*offer);
    ASSERT_TRUE(Dialog().IsOpen);
    game_->Seconds(0.5);
    TapOn(*Dialog().okButton.get());
  }
  void CloseUnlockedPopup(const std::string& id) {
    ASSERT_TRUE(StepUntil([&] { return UnlockedPopup().IsOpen; }, 10));
    EXPECT_EQ(UnlockedPopup().songUI->m_songData->id, id);
    game_->Seconds(0.5);
    TapOn(*UnlockedPopup().closeButton.get());
    game_->Seconds(0.5);
    EXPECT_FALSE(UnlockedPopup().IsOpen);
  }
  // The frontier: two rows above the row before the first locked song, at the top of the view.
  void ExpectAtTheFrontier() {
    const int row = std::max(Songs().getFirstSongLock() - 2, 0);
    EXPECT_EQ(List().lastJumpRow, row);
    engine::RecyclingList& list = *List().scroller.get();
    const float want = std::min(list.RowOffset(row), std::max(0.f, list.contentHeight() - list.viewHeight()));
    EXPECT_NEAR(list.scrollPosition(), want, 1.0);
  }

  bool autoplay_ = false;
  int lastStars_ = -1;
  int lastScore_ = -1;
};

TEST_P(HomeLoop, APlayerEarnsUnlocksDownloadsPlaysAndComesBackToTheViewLeft) {
  ASSERT_FALSE(fs::exists(fs::path(dataDir_) / "MusicData" / (std::string(kServerSong) + ".mp3")));
  Boot();
  ASSERT_TRUE(WaitForHome());

  // First start: 20 coins, the all-songs view at the frontier, the first song unlocked.
  GameConfig& config = *GameConfig::Instance();
  EXPECT_EQ(Home().playerCoinText->text, "20");
  EXPECT_EQ(User().PlayerCoin(), 20);
  EXPECT_EQ(Home().currentView, HomeMainController::ALL_SONG_VIEW);
  EXPECT_TRUE(Home().tabAllSongs->active);
  EXPECT_EQ(List().currentTab, ListSongController::ALL_SONGS);
  auto catalogue = Songs().listSongsFromData();
  ASSERT_GT(catalogue->size(), 5u);
  EXPECT_EQ(Songs().getTotalNumberSongUnlock(), 1);
  EXPECT_TRUE(Songs().isSongUnlock(SongAt(0)));
  EXPECT_FALSE(Songs().isSongUnlock(SongAt(1)));
  ExpectAtTheFrontier();
  ASSERT_NE(Cell<SongUI>(SongAt(0)), nullptr);
  EXPECT_NE(Cell<SongUI>(SongAt(0))->buttonPlay, nullptr);
  // The server's song is in the catalogue, from its description alone.
  ASSERT_NE(Songs().getSongByID(kServerSong), nullptr);
  for (const auto& s : Songs().getSongData()->listSong) ASSERT_NE(s->id, kServerSong);
  ASSERT_FALSE(Songs().isSongUnlock(kServerSong));

  // One unlock so far (the free song): the next song costs one advertisement, which unlocks it.
  const std::string second = SongAt(1);
  ASSERT_NE(Cell<SongUILock>(second), nullptr);
  EXPECT_EQ(Cell<SongUILock>(second)->numAdsRemainText->text, "x1");
  AcceptOffer(Cell<SongUILock>(second)->buttonUnlockByWatchAds.get());
  ASSERT_TRUE(StepUntil([&] { return Songs().isSongUnlock(second); }, 20));
  CloseUnlockedPopup(second);
  EXPECT_EQ(Songs().getNumberAdsOfSong(second), 1);
  EXPECT_EQ(Active(), kSceneHomeName) << "an advertisement that unlocks does not start a run";

  // Coins: the next song costs 10 of the 20; the one after, 15, is more than is left.
  const std::string third = SongAt(2), fourth = SongAt(3);
  SongUILock* locked = ScrollTo<SongUILock>(third);
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(locked->coinNeedToUnlockText->text, "10");
  AcceptOffer(locked->buttonUnlockByCoin.get());
  EXPECT_TRUE(Songs().isSongUnlock(third));
  EXPECT_EQ(User().PlayerCoin(), 10);
  EXPECT_EQ(Home().playerCoinText->text, "10");
  CloseUnlockedPopup(third);
  locked = ScrollTo<SongUILock>(fourth);
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(locked->coinNeedToUnlockText->text, "15");
  TapOn(*locked->buttonUnlockByCoin.get());
  EXPECT_TRUE(Toasted(config.noticeNotEnoughCoin));
  EXPECT_FALSE(Dialog().IsOpen);
  EXPECT_FALSE(Songs().isSongUnlock(fourth));

  // A whole run of the first song by the bot: three stars pay 9 coins; home again.
  autoplay_ = true;
  TapOn(*ScrollTo<SongUI>(SongAt(0))->buttonPlay.get());
  PlayToResultAndGoHome(SongAt(0));
  if (HasFatalFailure()) return;
  autoplay_ = false;
  EXPECT_EQ(lastStars_, 3);
  EXPECT_EQ(User().PlayerCoin(), 19);
  EXPECT_EQ(Home().playerCoinText->text, "19");
  EXPECT_EQ(Songs().getHighScore(SongAt(0)), lastScore_);
  EXPECT_EQ(Home().currentView, HomeMainController::ALL_SONG_VIEW);
  ExpectAtTheFrontier();
  ASSERT_NE(Cell<SongUI>(SongAt(0)), nullptr);
  EXPECT_EQ(Cell<SongUI>(SongAt(0))->guildText->text, "Best: " + std::to_string(lastScore_));

  // Now the 15 coins are there.
  locked = ScrollTo<SongUILock>(fourth);
  ASSERT_NE(locked, nullptr);
  AcceptOffer(locked->buttonUnlockByCoin.get());
  EXPECT_TRUE(Songs().isSongUnlock(fourth));
  EXPECT_EQ(User().PlayerCoin(), 4);
  CloseUnlockedPopup(fourth);
  ASSERT_EQ(Songs().getTotalNumberSongUnlock(), 4);

  // A search with accents finds the singer written without them, the server's song among hers.
  TapOn(*List().searchInputField.get());
  Type("Téssa Móravec");
  EXPECT_EQ(List().currentTab, ListSongController::SEARCH_SONGS);
  std::vector<std::string> want, got;
  for (const auto& s : *catalogue)
    if (s->singer == "Tessa Moravec") want.push_back(s->id);
  for (const auto& s : List().listSongs) got.push_back(s->id);
  EXPECT_EQ(got, want);
  ASSERT_NE(std::find(got.begin(), got.end(), kServerSong), got.end());
  game_->Seconds(0.5);

  // Four unlocks so far: two advertisements. The first one plays the song once, still locked,
  // after its level and audio are fetched from the server.
  SongUILock* offer = ScrollTo<SongUILock>(kServerSong);
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(offer->numAdsRemainText->text, "x2");
  AcceptOffer(offer->buttonUnlockByWatchAds.get());
  ASSERT_TRUE(StepUntil([&] { return Toasted(config.noticeDownloadingSong); }, 20));
  PlayToResultAndGoHome(kServerSong);
  if (HasFatalFailure()) return;
  EXPECT_FALSE(Songs().isSongUnlock(kServerSong));
  EXPECT_EQ(Songs().getNumberAdsOfSong(kServerSong), 1);
  const auto level = engine::ReadFile((fs::path(dataDir_) / (std::string(kServerSong) + ".json")).string());
  const auto audio = engine::ReadFile((fs::path(dataDir_) / "MusicData" / (std::string(kServerSong) + ".mp3")).string());
  ASSERT_TRUE(level && audio);
  EXPECT_EQ(nlohmann::json::parse(*level),
            nlohmann::json::parse(*engine::ReadFile((kSeed / "levels" / (std::string(kServerSong) + ".json")).string())));
  EXPECT_TRUE(*audio == *engine::ReadFile((kSeed / "audio" / (std::string(kServerSong) + ".mp3")).string()));
  EXPECT_GT(Songs().getHighScore(kServerSong), 0) << "the run of the locked song counted";
  EXPECT_EQ(Home().currentView, HomeMainController::ALL_SONG_VIEW);
  ASSERT_EQ(Songs().getFirstSongLock(), 3);
  ExpectAtTheFrontier();  // row 1 now

  // The second advertisement unlocks it.
  TapOn(*List().searchInputField.get());
  Type("tidal");
  offer = ScrollTo<SongUILock>(kServerSong);
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(offer->numAdsRemainText->text, "x1");
  AcceptOffer(offer->buttonUnlockByWatchAds.get());
  ASSERT_TRUE(StepUntil([&] { return Songs().isSongUnlock(kServerSong); }, 20));
  CloseUnlockedPopup(kServerSong);
  EXPECT_EQ(Songs().getNumberAdsOfSong(kServerSong), 2);
  EXPECT_EQ(Active(), kSceneHomeName);

  // The locked cell gives way to an unlocked one when the list is filled again: search again.
  TapButton(*List().searchComponent.get(), "SearchButton");
  game_->Frames(2);

  // A favourite, then the favourites tab shows it (and only it).
  SongUI* cell = ScrollTo<SongUI>(kServerSong);
  ASSERT_NE(cell, nullptr) << "the unlocked song shows an unlocked cell";
  TapOn(*cell->buttonFavorite.get());
  EXPECT_TRUE(Songs().isFavoriteSong(kServerSong));
  EXPECT_TRUE(Toasted(config.noticeAddFavoriteSong));
  TapTab(Home().tabFavoriteSongs);
  EXPECT_EQ(Home().currentView, HomeMainController::FAVOURITE_VIEW);
  ASSERT_EQ(List().listSongs.size(), 1u);
  EXPECT_EQ(List().listSongs[0]->id, kServerSong);
  EXPECT_FALSE(List().listSongStatus->gameObject().activeSelf());

  // Played from there: its files are here now, so the run starts at once; the result goes back
  // to the favourites.
  cell = Cell<SongUI>(kServerSong);
  ASSERT_NE(cell, nullptr);
  TapOn(*cell->buttonPlay.get());
  PlayToResultAndGoHome(kServerSong);
  if (HasFatalFailure()) return;
  EXPECT_EQ(Home().currentView, HomeMainController::FAVOURITE_VIEW);
  EXPECT_TRUE(Home().tabFavoriteSongs->active);
  EXPECT_FALSE(Home().tabAllSongs->active);
  EXPECT_EQ(List().currentTab, ListSongController::FAVOURITE_SONGS);
  cell = Cell<SongUI>(kServerSong);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->guildText->text, "Best: " + std::to_string(Songs().getHighScore(kServerSong)));
  EXPECT_EQ(User().PlayerCoin(), 4) << "runs without stars pay nothing";
  EXPECT_EQ(Home().playerCoinText->text, "4");
}

INSTANTIATE_TEST_SUITE_P(Sqlite, HomeLoop, ::testing::Values(DbEngine::Sqlite), DbEngineName);

}  // namespace
}  // namespace kelvora::testing
