// SPDX-License-Identifier: MIT
// The "SceneHome" scene played headless: searching with and without accents, the favourite
// toggle and its tab, a one-song search result that stays put and takes a tap, unlocking by
// coins behind the confirmation, unlocking by rewarded ads, a chosen song handed to the game
// scene, and the cross-promotion row of the home view.
#include <gtest/gtest.h>

#include <filesystem>

#include "ads/ads_manager.h"
#include "ads/ads_module.h"
#include "ads/other_games_ads.h"
#include "audio/audio_manager2.h"
#include "audio/button_sound.h"
#include "core/common_config.h"
#include "core/game_config.h"
#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/core/scene.h"
#include "engine/prefs/player_prefs.h"
#include "engine/ui/canvas.h"
#include "engine/input/scripted_input.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout.h"
#include "game/tmv_game_data_transaction.h"
#include "player/transaction_data_model.h"
#include "player/user_local_data.h"
#include "scenes/loading_overlays.h"
#include "scenes/scene_home.h"
#include "scenes/tamvolo_game.h"
#include "scenes/ui_resources.h"
#include "sdk/sdk_services.h"
#include "songs/home_main_controller.h"
#include "songs/home_ui.h"
#include "songs/list_song_controller.h"
#include "songs/song_ui.h"
#include "songs/songs_service.h"
#include "songs/unlock_song_popup.h"
#include "support/result_assertions.h"
#include "support/test_host.h"
#include "online/account_popups.h"
#include "ui/common_popup_window.h"
#include "ui/toast.h"
#include "ui/popup_window_manager.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;

class HomeFlow : public ::testing::Test {
 protected:
  // Opens the home scene on a fresh install with the first song unlocked, like a first boot.
  void Open(const std::string& ads = "never", int stored_view = -1) {
    auto settings = sdk::AdSimulatorSettings::Parse(ads);
    ASSERT_TRUE(Succeeded(settings));
    sdk::SdkOptions options;
    options.ads = *settings;
    sdk_ = &sdk::SdkServices::Install(host.runtime(), options);
    RegisterUiResources(host.host().resources());
    RegisterLoadingOverlays(host.host().resources());
    auto& scenes = host.runtime().scenes();
    RegisterSceneHome(scenes);
    RegisterTamvoloGameScene(scenes);
    SongsService::Instance()->CheckAndUnlockFirstSongLocal();
    if (stored_view >= 0) UserLocalData::Instance()->setCurrentTabView(stored_view);
    scenes.LoadScene(kSceneHomeName);
    host.Frames(3);
    home = HomeMainController::Instance.get();
    ASSERT_NE(home, nullptr);
    list = home->listSongController.get();
    ASSERT_NE(list, nullptr);
  }
  template <class T>
  T* VisibleCell(const std::function<bool(const T&)>& pick = {}) {
    engine::RecyclingList* l = list->scroller.get();
    for (const auto& ref : l->activeCells()) {
      auto* cell = dynamic_cast<T*>(ref.get());
      if (cell && cell->m_songData && typeid(*cell) == typeid(T) && (!pick || pick(*cell))) return cell;
    }
    return nullptr;
  }
  void Search(const std::string& text) {
    list->searchInputField->SetText(text, false);
    list->searchSong();
    host.Frames(1);
  }
  CommonPopupWindow* Dialog() { return home->GetPopupWindowManager()->Get<CommonPopupWindow>(); }
  UnlockSongPopup* Unlocked() { return home->GetPopupWindowManager()->Get<UnlockSongPopup>(); }

  testing::TestHost host;
  sdk::SdkServices* sdk_ = nullptr;
  HomeMainController* home = nullptr;
  ListSongController* list = nullptr;
};

TEST_F(HomeFlow, FirstStartGrantsCoinsOnceAndOpensAllSongsAtTheFrontier) {
  Open();
  EXPECT_EQ(home->playerCoinText->text, "20");
  EXPECT_EQ(engine::PlayerPrefs::GetInt("init_player_coin_status", 0), 1);
  EXPECT_EQ(home->currentView, HomeMainController::ALL_SONG_VIEW);
  EXPECT_TRUE(home->allSongView->activeSelf());
  EXPECT_FALSE(home->homeView->activeSelf());
  EXPECT_TRUE(home->tabAllSongs->active);
  EXPECT_FALSE(home->tabHome->active);
  EXPECT_EQ(list->currentTab, ListSongController::ALL_SONGS);
  EXPECT_EQ(list->lastJumpRow, 0);
  // The catalogue's first song is unlocked and shows an unlocked cell; the next ones are locked.
  EXPECT_NE(VisibleCell<SongUI>(), nullptr);
  EXPECT_NE(VisibleCell<SongUILock>(), nullptr);

  UserLocalData::Instance()->PlayerCoin(5);
  home->SelectView(HomeMainController::HOME_VIEW);
  host.runtime().scenes().LoadScene(kSceneHomeName);
  host.Frames(3);
  home = HomeMainController::Instance.get();
  EXPECT_EQ(home->playerCoinText->text, "5") << "a second start grants nothing";
  EXPECT_EQ(home->currentView, HomeMainController::HOME_VIEW) << "the view chosen last is restored";
}

TEST_F(HomeFlow, SearchIgnoresAccentsOnBothSidesAndAnEmptyFieldShowsEverything) {
  Open();
  const auto catalogue = SongsService::Instance()->listSongsFromData();
  for (const std::string key : {"Mưa Trên", "mua tren", "MUA TREN PHO"}) {
    SCOPED_TRACE(key);
    list->onToggleSearchBySongName();  // scan the whole catalogue each time
    Search(key);
    EXPECT_EQ(list->currentTab, ListSongController::SEARCH_SONGS);
    ASSERT_EQ(list->listSongs.size(), 1u);
    EXPECT_EQ(list->listSongs[0]->songName, "Mưa Trên Phố Cũ");
  }
  Search("");
  EXPECT_EQ(list->currentTab, ListSongController::ALL_SONGS);
  EXPECT_EQ(list->listSongs.size(), catalogue->size());
  EXPECT_EQ(list->lastJumpRow, -1) << "an emptied search jumps nowhere";
  Search("zzzz-no-such-song");
  EXPECT_TRUE(list->listSongs.empty());
}

// One song left by a search: its cell stays where it was drawn while the screen is left alone
// (the ads loading meanwhile), and a finger resting on its coin button opens the confirmation.
TEST_F(HomeFlow, AShortSearchResultStaysPutAndTakesATapOnItsCoinButton) {
  Open("realistic");
  host.Seconds(ListSongController::kJumpDuration + 0.5);
  Search("mua tren");
  ASSERT_EQ(list->listSongs.size(), 1u);
  SongUILock* cell = VisibleCell<SongUILock>();
  ASSERT_NE(cell, nullptr);
  const float top = engine::UILayout::GetScreenRect(cell->rectTransform()).yMax();
  float most = 0;
  for (int frame = 0; frame < 10 * 60; ++frame) {
    host.Frames(1);
    ASSERT_EQ(VisibleCell<SongUILock>(), cell);
    most = std::max(most, std::fabs(engine::UILayout::GetScreenRect(cell->rectTransform()).yMax() - top));
  }
  EXPECT_LT(most, 0.5f) << "the cell moved by itself";

  const engine::Rect coin = engine::UILayout::GetScreenRect(
      static_cast<engine::RectTransform&>(cell->buttonUnlockByCoin->transform()));
  engine::ScriptedAction press;
  press.at = host.runtime().time().unscaledTime;
  press.type = engine::ScriptedAction::Type::Down;
  press.from = {coin.x + coin.width / 2, coin.y + coin.height / 2};
  engine::ScriptedAction release = press;
  release.type = engine::ScriptedAction::Type::Up;
  release.at += 0.15;  // a finger's tap lasts a moment
  host.host().scriptedInput().Add(press);
  host.host().scriptedInput().Add(release);
  host.Seconds(0.3);
  ASSERT_TRUE(Dialog()->IsOpen);
  EXPECT_NE(Dialog()->bodyText->text.find(cell->coinNeedToUnlockText->text), std::string::npos);
}

TEST_F(HomeFlow, FavouriteToggleShowsInTheFavouriteTabAndUntoggles) {
  Open();
  SongUI* cell = VisibleCell<SongUI>();
  ASSERT_NE(cell, nullptr);
  const std::string id = cell->m_songData->id;
  SongsService& songs = *SongsService::Instance();

  home->SelectView(HomeMainController::FAVOURITE_VIEW);
  host.Frames(1);
  EXPECT_TRUE(list->listSongs.empty());
  EXPECT_TRUE(list->listSongStatus->gameObject().activeSelf());
  EXPECT_EQ(list->listSongStatus->text, GameConfig::Instance()->noticeNoFavoriteSong);
  EXPECT_FALSE(list->searchComponent->activeSelf());

  home->SelectView(HomeMainController::ALL_SONG_VIEW);
  host.Frames(1);
  cell = VisibleCell<SongUI>([&](const SongUI& c) { return c.m_songData->id == id; });
  ASSERT_NE(cell, nullptr);
  cell->buttonFavorite->onClick.Invoke();
  EXPECT_TRUE(songs.isFavoriteSong(id));
  EXPECT_TRUE(cell->favoriteStar->active);

  home->SelectView(HomeMainController::FAVOURITE_VIEW);
  host.Frames(1);
  ASSERT_EQ(list->listSongs.size(), 1u);
  EXPECT_EQ(list->listSongs[0]->id, id);
  EXPECT_FALSE(list->listSongStatus->gameObject().activeSelf());
  cell = VisibleCell<SongUI>();
  ASSERT_NE(cell, nullptr);
  cell->buttonFavorite->onClick.Invoke();
  EXPECT_FALSE(songs.isFavoriteSong(id));
  EXPECT_FALSE(cell->favoriteStar->active);
}

TEST_F(HomeFlow, CoinUnlockAsksFirstThenPaysLogsAndOpensTheUnlockedPopup) {
  Open();
  SongsService& songs = *SongsService::Instance();
  UserLocalData& user = *UserLocalData::Instance();
  SongUILock* cell = VisibleCell<SongUILock>();
  ASSERT_NE(cell, nullptr);
  const auto song = cell->m_songData;
  const int price = songs.GetNumberCoinNeedToUnlock(songs.getTotalNumberSongUnlock());
  ASSERT_GT(price, 0);

  // Not enough coins: a toast and no dialog.
  user.PlayerCoin(price - 1);
  cell->buttonUnlockByCoin->onClick.Invoke();
  EXPECT_FALSE(Dialog()->IsOpen);

  user.PlayerCoin(price + 7);
  cell->buttonUnlockByCoin->onClick.Invoke();
  CommonPopupWindow* dialog = Dialog();
  ASSERT_TRUE(dialog->IsOpen);
  EXPECT_NE(dialog->bodyText->text.find(std::to_string(price)), std::string::npos);
  EXPECT_FALSE(songs.isSongUnlock(song->id)) << "nothing happens before the yes";

  dialog->cancelButton->onClick.Invoke();
  host.Frames(2);
  EXPECT_EQ(user.PlayerCoin(), price + 7);

  cell->buttonUnlockByCoin->onClick.Invoke();
  Dialog()->okButton->onClick.Invoke();
  host.Frames(2);
  EXPECT_EQ(user.PlayerCoin(), 7);
  EXPECT_EQ(home->playerCoinText->text, "7");
  EXPECT_TRUE(songs.isSongUnlock(song->id));
  EXPECT_TRUE(song->unlock);
  EXPECT_EQ(home->unlockSongID, song->id);
  ASSERT_TRUE(Unlocked()->IsOpen);
  EXPECT_EQ(Unlocked()->songUI->songNameTxt->text, song->songName);

  // Closing the popup clears the due id; the list shows the song unlocked.
  Unlocked()->closeButton->onClick.Invoke();
  host.Frames(2);
  EXPECT_TRUE(home->unlockSongID.empty());
  list->loadListSong(ListSongController::ALL_SONGS, false);
  host.Frames(1);
  EXPECT_NE(VisibleCell<SongUI>([&](const SongUI& c) { return c.m_songData->id == song->id; }), nullptr);
}

TEST_F(HomeFlow, RewardedAdsCountTowardsThePricePlayTheLockedSongOnceAndTheLastOneUnlocks) {
  Open("always,delay=0.2,length=0.5,close_delay=0");
  CommonConfig::Instance()->TIME_BETWEEN_TWO_ADS_VIDEO = 0;
  AdsManager::Instance()->Init();
  host.Seconds(3);
  SongsService& songs = *SongsService::Instance();
  auto watchOne = [&](SongUILock& cell) {
    cell.buttonUnlockByWatchAds->onClick.Invoke();
    ASSERT_TRUE(Dialog()->IsOpen);
    Dialog()->okButton->onClick.Invoke();
    host.Seconds(3);
  };

  // Four unlocks so far: more than one advertisement per song; one counts and keeps it locked.
  songs.setTotalNumberSongUnlock(4);
  const int need = songs.getNumberAdsNeedToUnLock(4);
  ASSERT_GE(need, 2);
  // A locked song whose files ship with the game, so its reward play needs no backend.
  std::shared_ptr<Song> packaged;
  for (const auto& song : *songs.listSongsFromData()) {
    if (!songs.isSongUnlock(song->id) && fs::exists(fs::path(KELVORA_TEST_CONTENT_DIR) / "assets/MusicData" /
                                                    (song->GetFileID() + ".mp3"))) {
      packaged = song;
      break;
    }
  }
  ASSERT_NE(packaged, nullptr);
  Search(packaged->songName);
  SongUILock* cell = VisibleCell<SongUILock>([&](const SongUILock& c) { return c.m_songData->id == packaged->id; });
  ASSERT_NE(cell, nullptr);
  const auto first = cell->m_songData;
  EXPECT_EQ(cell->numAdsRemainText->text, "x" + std::to_string(need));
  cell->buttonUnlockByWatchAds->onClick.Invoke();
  ASSERT_TRUE(Dialog()->IsOpen);
  Dialog()->okButton->onClick.Invoke();
  // The watched advertisement counts and, as its reward, the still-locked song is played once.
  for (int i = 0; i < 600 && host.runtime().scenes().GetActiveScene().name() != "TamvoloGame"; ++i) {
    host.Frames(1);
    if (HomeMainController::Instance) {
      EXPECT_FALSE(Unlocked() && Unlocked()->IsOpen) << "no unlocked popup for a song still locked";
    }
  }
  ASSERT_EQ(host.runtime().scenes().GetActiveScene().name(), "TamvoloGame");
  auto handed = std::dynamic_pointer_cast<TMVGameDataTransaction>(
      TransactionDataModel::GetInstance().GetTransactionDataModel(TMVGameDataTransaction::kKey));
  ASSERT_NE(handed, nullptr);
  EXPECT_EQ(handed->songID, first->id);
  EXPECT_EQ(songs.getNumberAdsOfSong(first->id), 1);
  EXPECT_FALSE(songs.isSongUnlock(first->id));

  // Nothing unlocked yet: the price is 0 advertisements, so one watched ad unlocks the song.
  host.runtime().scenes().LoadScene(kSceneHomeName);
  host.Frames(3);
  home = HomeMainController::Instance.get();
  list = home->listSongController.get();
  songs.setTotalNumberSongUnlock(0);
  list->loadListSong(ListSongController::ALL_SONGS, false);
  host.Frames(1);
  cell = VisibleCell<SongUILock>([&](const SongUILock& c) { return c.m_songData->id != first->id; });
  ASSERT_NE(cell, nullptr);
  const auto second = cell->m_songData;
  EXPECT_EQ(cell->numAdsRemainText->text, "x" + std::to_string(songs.getNumberAdsNeedToUnLock(0)));
  watchOne(*cell);
  EXPECT_TRUE(songs.isSongUnlock(second->id));
  ASSERT_TRUE(Unlocked()->IsOpen);
  EXPECT_EQ(home->unlockSongID, second->id);
}

TEST_F(HomeFlow, ChoosingAnUnlockedSongHandsItToTheGameScene) {
  Open();
  SongUI* cell = VisibleCell<SongUI>();
  ASSERT_NE(cell, nullptr);
  const std::string id = cell->m_songData->id;
  auto toastScale = [] {
    engine::GameObject* canvas = engine::GameObject::Find("ToastCanvas");
    return canvas && canvas->GetComponent<engine::Canvas>() ? canvas->GetComponent<engine::Canvas>()->scaleFactor()
                                                            : -1.0f;
  };
  const float homeToasts = toastScale();
  ASSERT_GT(homeToasts, 0);
  cell->buttonPlay->onClick.Invoke();
  for (int i = 0; i < 600 && host.runtime().scenes().GetActiveScene().name() != "TamvoloGame"; ++i) host.Frames(1);
  ASSERT_EQ(host.runtime().scenes().GetActiveScene().name(), "TamvoloGame");
  EXPECT_FLOAT_EQ(toastScale(), homeToasts) << "a toast reads at the same size in the run";
  auto handed = std::dynamic_pointer_cast<TMVGameDataTransaction>(
      TransactionDataModel::GetInstance().GetTransactionDataModel(TMVGameDataTransaction::kKey));
  ASSERT_NE(handed, nullptr);
  EXPECT_EQ(handed->songID, id);
  EXPECT_EQ(UserLocalData::Instance()->lastSongIDPlay(), id);
}

TEST_F(HomeFlow, BackKeyOpensTheQuitConfirmationEveryTime) {
  Open();
  host.Key("escape");
  host.Frames(2);
  CommonPopupWindow* dialog = Dialog();
  ASSERT_TRUE(dialog->IsOpen);
  EXPECT_EQ(dialog->bodyText->text, HomeMainController::kQuitMessage);
  host.Key("escape");
  host.Frames(2);
  EXPECT_TRUE(Dialog()->IsOpen) << "the back key does not close it";
  Dialog()->cancelButton->onClick.Invoke();
  host.Frames(2);
  EXPECT_FALSE(Dialog()->IsOpen);

  // While the search box is being edited, Backspace removes a letter and asks nothing; once the
  // edit ends it is the back key again.
  engine::InputField& search = *list->searchInputField;
  search.SetText("Sơn", false);
  search.ActivateInputField();
  host.Frames(1);
  ASSERT_TRUE(search.isFocused());
  host.Key("backspace");
  host.Frames(2);
  EXPECT_EQ(search.text(), "Sơ");
  EXPECT_FALSE(Dialog()->IsOpen);
  search.DeactivateInputField();
  host.Key("backspace");
  host.Frames(2);
  EXPECT_TRUE(Dialog()->IsOpen);
  EXPECT_EQ(search.text(), "Sơ");
}

TEST_F(HomeFlow, AJustUnlockedSongShowsItsBadgeOnTheFirstView) {
  // A first start unlocks the first song: it heads the home view's just-unlocked rows.
  Open("never", HomeMainController::HOME_VIEW);
  const auto unlocked = SongsService::Instance()->getListLastSongsUnlock();
  ASSERT_FALSE(unlocked.empty());
  const std::string id = unlocked.front();
  host.Frames(10);  // past the start-up refresh of the visible rows
  HomeUI* homeUI = home->homeView->GetComponent<HomeUI>();
  ASSERT_NE(homeUI, nullptr);
  SongUI* badged = nullptr;
  for (const auto& ref : homeUI->scroller->activeCells()) {
    auto* cell = dynamic_cast<SongUI*>(ref.get());
    if (cell && cell->m_songData && cell->m_songData->id == id && cell->songState() == SongUI::SONG_STATE::JustUnlock)
      badged = cell;
  }
  ASSERT_NE(badged, nullptr) << "the just-unlocked row lost its state";
  ASSERT_NE(badged->objState.get(), nullptr);
  EXPECT_TRUE(badged->objState->activeSelf());
  EXPECT_EQ(badged->stateLabel->text, "UNLOCKED");
}

TEST_F(HomeFlow, TheNicknameEditorOpensFromTheTopBarAndChecksTheLength) {
  Open();
  auto press = [&](const std::string& name) {
    for (engine::Button* b : engine::FindObjectsOfType<engine::Button>(true)) {
      if (b->gameObject().name == name && b->gameObject().activeInHierarchy()) return b->onClick.Invoke();
    }
    ADD_FAILURE() << "no visible button " << name;
  };
  UserUpdateController* editor = engine::FindObjectOfType<UserUpdateController>(true);
  ASSERT_NE(editor, nullptr);
  EXPECT_FALSE(editor->container->activeSelf());
  press("NicknameButton");
  host.Frames(1);
  ASSERT_TRUE(editor->container->activeSelf());
  EXPECT_EQ(editor->inputField->text().rfind("Player", 0), 0u);
  editor->inputField->SetText("abcd");
  press("OkButton");
  host.Frames(1);
  EXPECT_TRUE(editor->container->activeSelf()) << "a four-letter name is refused";
  bool toasted = false;
  for (Toast* t : engine::FindObjectsOfType<Toast>()) toasted = toasted || t->infoText == UserUpdateController::kBadNameToast;
  EXPECT_TRUE(toasted);
  editor->inputField->SetText("Đạt Nguyễn");
  press("OkButton");
  host.Frames(1);
  EXPECT_FALSE(editor->container->activeSelf());
}

TEST_F(HomeFlow, EveryButtonClicksWithItsSound) {
  Open();
  host.Key("escape");  // the quit confirmation, a popup built from its resource
  host.Frames(2);
  ASSERT_TRUE(Dialog()->IsOpen);
  int buttons = 0;
  for (engine::Button* b : engine::FindObjectsOfType<engine::Button>(true)) {
    ++buttons;
    EXPECT_NE(b->gameObject().GetComponent<ButtonSound>(), nullptr) << b->gameObject().name;
  }
  EXPECT_GT(buttons, 5);
  Dialog()->cancelButton->onClick.Invoke();
  host.Frames(1);
  AudioManager2* audio = AudioManager2::Instance();
  ASSERT_NE(audio, nullptr);
  const auto cancel = audio->GetAudioClipFormResource(ClipType::SFX, "se_bt_cancel");
  ASSERT_NE(cancel, nullptr);
  bool heard = false;
  for (const auto& source : audio->audioSourcesSFX) {
    heard = heard || (source->isPlaying() && source->clip() && source->clip()->name() == cancel->name());
  }
  EXPECT_TRUE(heard) << "the dialog's cancel button plays the cancel click";
}

TEST_F(HomeFlow, NotificationsSwitchViewsAndTheChartWaitsForSignIn) {
  Open();
  home->HandleNotificationOpened({{"action_type", "redirect_to_tab_chart"}});
  host.Frames(5);
  EXPECT_EQ(home->currentView, HomeMainController::CHART_VIEW);
  EXPECT_TRUE(home->tabChart->active);
  EXPECT_EQ(list->listSongStatus->text, "Loading...");
  home->HandleNotificationOpened({{"action_type", "something_else"}});
  home->HandleNotificationOpened({{"other", 1}});
  EXPECT_EQ(home->currentView, HomeMainController::CHART_VIEW);
  home->HandleNotificationOpened({{"action_type", "redirect_to_tab_home"}});
  EXPECT_EQ(home->currentView, HomeMainController::HOME_VIEW);
  EXPECT_TRUE(home->homeView->activeSelf());
}

TEST_F(HomeFlow, PromotionRowOpensItsPageMarksTheEntryAndIsNotOfferedAgain) {
  AdsModule::Instance()->cacheAds(nlohmann::json::array({{{"id", 7},
                                                          {"url", "https://store.example/other-app"},
                                                          {"img_url", ""},
                                                          {"image_id", "other-app"},
                                                          {"name", "Other App"},
                                                          {"description", "Another game of ours"},
                                                          {"version", 1}}}));
  Open("never", HomeMainController::HOME_VIEW);
  HomeUI* homeUI = home->homeUI.get();
  ASSERT_NE(homeUI, nullptr);
  auto promotionCell = [&]() -> OtherGamesAds* {
    for (const auto& ref : homeUI->scroller->activeCells()) {
      if (auto* cell = dynamic_cast<OtherGamesAds*>(ref.get())) return cell;
    }
    return nullptr;
  };
  OtherGamesAds* cell = promotionCell();
  ASSERT_NE(cell, nullptr) << "no configuration: the row is offered every time";
  EXPECT_EQ(cell->dataIndex, 1) << "right under the featured song";
  EXPECT_EQ(cell->nameText->text, "Other App");
  EXPECT_EQ(cell->desText->text, "Another game of ours");

  engine::Transform* get = cell->transform().Find("Card/DownloadButton");
  ASSERT_NE(get, nullptr);
  engine::LogCapture logs;
  get->gameObject().GetComponent<engine::Button>()->onClick.Invoke();
  EXPECT_TRUE(UserLocalData::Instance()->IsClickAdsID(7));
  ASSERT_FALSE(engine::Application::State().openedUrls.empty());
  EXPECT_EQ(engine::Application::State().openedUrls.back(), "https://store.example/other-app");
  EXPECT_EQ(logs.Count("OpenURL https://store.example/other-app"), 1);

  host.runtime().scenes().LoadScene(kSceneHomeName);
  host.Frames(3);
  home = HomeMainController::Instance.get();
  for (const CellData& row : home->homeUI->listComponents) EXPECT_NE(row.type, "other_game") << "clicked already";
}

TEST_F(HomeFlow, FeaturedCardShowsTheConfiguredSongOrTheGamesOwnCard) {
  auto featured = [&]() -> SongUI* {
    for (const auto& ref : home->homeUI->scroller->activeCells()) {
      if (ref && ref->dataIndex == 0) return dynamic_cast<SongUI*>(ref.get());
    }
    return nullptr;
  };
  Open("never", HomeMainController::HOME_VIEW);
  SongUI* card = featured();
  ASSERT_NE(card, nullptr);
  EXPECT_FALSE(card->buttonPlay->gameObject().activeSelf()) << "nothing to play without a song";
  EXPECT_FALSE(card->Stars.front()->activeSelf());

  const auto song = SongsService::Instance()->listSongsFromData()->front();
  GameConfig::Instance()->MAIN_GAME_ID = song->id;
  host.runtime().scenes().LoadScene(kSceneHomeName);
  host.Frames(3);
  home = HomeMainController::Instance.get();
  card = featured();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->songNameTxt->text, song->songName);
  EXPECT_TRUE(card->buttonPlay->gameObject().activeSelf());
  EXPECT_TRUE(card->buttonFavorite->gameObject().activeSelf());
  EXPECT_TRUE(card->buttonPreviewSong->gameObject().activeSelf());
}

}  // namespace
}  // namespace kelvora
