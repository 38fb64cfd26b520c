// SPDX-License-Identifier: MIT
// The home scene's controller.
#include "songs/home_main_controller.h"

#include <algorithm>

#include "ads/ads_module.h"
#include "core/game_config.h"
#include "songs/home_settings.h"
#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/core/runtime.h"
#include "engine/input/input.h"
#include "engine/ui/input_field.h"
#include "engine/prefs/player_prefs.h"
#include "game/tmv_game_data_transaction.h"
#include "online/account_popups.h"
#include "online/gs_log.h"
#include "online/gsm.h"
#include "online/gsm_service.h"
#include "online/leaderboard.h"
#include "player/transaction_data_model.h"
#include "player/user_local_data.h"
#include "sdk/analytics/analytics.h"
#include "sdk/sdk_services.h"
#include "songs/home_ui.h"
#include "songs/songs_service.h"
#include "songs/unlock_song_popup.h"
#include "ui/common_popup_window.h"
#include "ui/popup_window_manager.h"
#include "ui/toast.h"

namespace kelvora {

engine::Ref<HomeMainController> HomeMainController::Instance;

namespace {

constexpr const char* kGameScene = "TamvoloGame";

void SetActive(const engine::Ref<engine::GameObject>& object, bool active) {
  if (engine::GameObject* o = object.get()) o->SetActive(active);
}

void Select(const engine::Ref<TabHeader>& tab, bool selected) {
  if (TabHeader* t = tab.get()) t->setActive(selected);
}

// The sign-in component the boot scene made; null when this launch has none.
GSM* SignIn() { return engine::FindObjectOfType<GSM>(); }

}  // namespace

void HomeMainController::Start() {
  SceneControllerBase::Start();
  Instance = this;
  if (AdsModule* ads = AdsModule::Instance()) ads->isOnHomeScene = true;
  UserLocalData& user = *UserLocalData::Instance();
  user.CountNumberTimePlayGame();
  if (!user.IsInitPlayerCoin()) GrantStartingCoins();

  engine::Ref<HomeMainController> self(this);
  const std::pair<engine::Ref<TabHeader>*, int> tabs[] = {
      {&tabHome, HOME_VIEW}, {&tabAllSongs, ALL_SONG_VIEW}, {&tabFavoriteSongs, FAVOURITE_VIEW}, {&tabChart, CHART_VIEW}};
  for (const auto& [tab, view] : tabs) {
    TabHeader* header = tab->get();
    engine::Button* button = header ? header->gameObject().GetComponent<engine::Button>() : nullptr;
    if (!button) continue;
    button->onClick.AddListener([self, view = view] {
      if (self) self->SelectView(view);
    });
  }

  SelectView(user.getCurrentTabView());
  UpdatePlayerCoin(user.PlayerCoin(), false);

  const GSM* gsm = SignIn();
  const std::optional<GSData> config = gsm ? gsm->CONFIG : std::nullopt;
  if (engine::PlayerPrefs::GetInt("is_banned", 0) == 1) {
    if (BannedPopup* banned = BannedPopup::ins.get()) banned->showBannedAccountPopup(config);
  } else if (GameUpdatePopup* update = GameUpdatePopup::ins.get()) {
    update->checkAndShowUpdatePopup(config);
  }

  SongsService& songs = *SongsService::Instance();
  if (songs.willUnlockRandomSong()) {
    auto song = songs.unlockRandomSong();
    songs.setUnlockRandomSongStatus(0);
    if (song) ShowUnlockSong(song);
  }

  PushNotification::SubscribePushNotification(this);
  subscribed_ = true;
  if (PushNotification* push = PushNotification::Instance(); push && push->launchNotification) {
    const nlohmann::json data = std::move(*push->launchNotification);
    push->launchNotification.reset();
    HandleNotificationOpened(data);
  }
}

void HomeMainController::GrantStartingCoins() {
  UserLocalData& user = *UserLocalData::Instance();
  const int coins = GameConfig::Instance()->NUMBER_COIN_DEFAULT;
  user.PlayerCoin(coins);
  user.SetInitPlayerCoinStatus(1);
  GSLogSystem* logs = GSLogSystem::Instance();
  if (GSLogPlayerCoin* coinLog = logs ? logs->GetLogController<GSLogPlayerCoin>() : nullptr) {
    coinLog->LogPlayerGetCoin(0, user.PlayerCoin(), "Default Coin");
  }
  if (sdk::SdkServices* services = sdk::SdkServices::Current()) {
    services->analytics().AddResourceEvent(sdk::ResourceFlow::Source, "Coin", coins, "InitCoin",
                                           "GameStart" + std::to_string(coins));
  }
}

void HomeMainController::OnDestroy() {
  if (subscribed_) PushNotification::UnSubscribePushNotification(this);
  subscribed_ = false;
  if (Instance.get() == this) Instance.reset();
  // Found, not made: the scene is going away.
  if (AdsModule* ads = engine::FindObjectOfType<AdsModule>()) ads->isOnHomeScene = false;
}

void HomeMainController::Update() {
  // The home scene answers the back key with the quit confirmation only, so the base's
  // close-the-last-popup handling is left out here.
  // Backspace is the back key only while no text field is being edited: there it removes a letter.
  const bool backspace = engine::Input::GetKeyDown(engine::KeyCode::Backspace) && !engine::InputField::AnyFocused();
  if (backspace || engine::Input::GetKeyDown(engine::KeyCode::Escape)) {
    // The settings screen, when open, is what the back key closes.
    if (settings && settings->Back()) return;
    ShowQuitConfirmation();
  }
}

void HomeMainController::ShowQuitConfirmation() {
  PopupWindowManager* popups = GetPopupWindowManager();
  CommonPopupWindow* popup = popups ? popups->Get<CommonPopupWindow>() : nullptr;
  if (!popup) return;
  engine::Ref<CommonPopupWindow> ref(popup);
  popup->Show(
      GameConfig::Instance()->MAIN_GAME_NAME, kQuitMessage, [] { engine::Application::Quit(); },
      [ref] {
        if (ref) ref->Hide(false);
      },
      nullptr, nullptr, "YES", "NO", true, true);
}

void HomeMainController::SelectView(int view) {
  if (view == currentView) return;
  switch (view) {
    case HOME_VIEW:
      SetActive(homeView, true);
      SetActive(allSongView, false);
      SetActive(chartView, false);
      Select(tabHome, true);
      Select(tabAllSongs, false);
      Select(tabFavoriteSongs, false);
      Select(tabChart, false);
      if (HomeUI* home = homeUI.get()) home->reload();
      break;
    case ALL_SONG_VIEW:
    case FAVOURITE_VIEW:
      SetActive(homeView, false);
      SetActive(chartView, false);
      SetActive(allSongView, true);
      Select(tabHome, false);
      Select(tabChart, false);
      Select(tabAllSongs, view == ALL_SONG_VIEW);
      Select(tabFavoriteSongs, view == FAVOURITE_VIEW);
      if (ListSongController* list = listSongController.get()) list->loadListSong(view, true);
      break;
    case CHART_VIEW: {
      SetActive(homeView, false);
      SetActive(chartView, false);
      SetActive(allSongView, true);
      Select(tabHome, false);
      Select(tabAllSongs, false);
      Select(tabFavoriteSongs, false);
      Select(tabChart, true);
      ListSongController* list = listSongController.get();
      if (list) {
        if (engine::Text* status = list->listSongStatus.get()) {
          status->gameObject().SetActive(true);
          status->text = "Loading...";
        }
        if (list->chartWeeklyData) {
          list->loadListSongChart(*list->chartWeeklyData);
        } else {
          StartCoroutine(RequestChart());
        }
      }
      break;
    }
    default:
      break;
  }
  currentView = view;
  UserLocalData::Instance()->setCurrentTabView(view);
}

engine::Coroutine HomeMainController::RequestChart() {
  co_await engine::WaitForFixedUpdate{};
  for (;;) {
    const GSM* gsm = SignIn();
    if (gsm && gsm->isLogin) break;
    co_await engine::WaitForFixedUpdate{};
  }
  engine::Ref<HomeMainController> self(this);
  GSMService::Instance()->RQGetListSongChart([self](const std::optional<GSData>& reply) {
    HomeMainController* me = self.get();
    if (!me) return;
    if (reply) {
      if (ListSongController* list = me->listSongController.get()) list->loadListSongChart(*reply);
    } else if (ToastManager* toasts = ToastManager::Instance()) {
      toasts->showToast(kChartError, false, nullptr);
    }
  });
}

void HomeMainController::UpdatePlayerCoin(int number, bool hasAnim) {
  if (engine::Text* t = playerCoinText.get()) t->text = std::to_string(number);
  if (number > 0 && hasAnim) {
    if (engine::Animator* anim = playerCoinAnim.get()) anim->Play("ScoreAnimation");
  }
}

void HomeMainController::loadNewGame(const std::string& songID) {
  UserLocalData::Instance()->lastSongIDPlay(songID);
  TransactionDataModel::GetInstance().AddTransactionDataModel(TMVGameDataTransaction::kKey,
                                                              std::make_shared<TMVGameDataTransaction>(songID));
  ChangeScene(kGameScene, true);
}

void HomeMainController::ShowUnlockSong(const std::shared_ptr<Song>& song) {
  if (!song) return;
  PopupWindowManager* popups = GetPopupWindowManager();
  UnlockSongPopup* popup = popups ? popups->Get<UnlockSongPopup>() : nullptr;
  if (!popup) return;
  engine::Ref<HomeMainController> self(this);
  popup->Show(song, [self, song] {
    const std::string id = song->id;
    SongsService::Instance()->PrepareSongBeforePlay(*song, [self, id] {
      if (self) self->loadNewGame(id);
    });
  });
  if (unlockPopupCloseId_) popup->onCloseCb.Remove(unlockPopupCloseId_);
  unlockPopupCloseId_ = popup->onCloseCb.Add([self] {
    if (self) self->onHideUnlockSongScreen();
  });
}

void HomeMainController::CheckAndShowUnlockSong() {
  SongsService& songs = *SongsService::Instance();
  if (unlockSongID.empty()) {
    if (unlockSongList.empty()) return;
    const std::string id = unlockSongList.front();
    unlockSongList.erase(unlockSongList.begin());
    if (auto song = songs.getSongByID(id)) {
      unlockSongID = id;
      ShowUnlockSong(song);
    }
    return;
  }
  if (auto song = songs.getSongByID(unlockSongID)) ShowUnlockSong(song);
}

void HomeMainController::onHideUnlockSongScreen() {
  unlockPopupCloseId_ = 0;
  unlockSongID.clear();
  CheckAndShowUnlockSong();
}

void HomeMainController::ReloadMainMenu() {
  if (currentView != HOME_VIEW) {
    if (ListSongController* list = listSongController.get()) list->reload();
  } else if (HomeUI* home = homeUI.get()) {
    home->reload();
  }
}

void HomeMainController::showMainMenu() {
  SetActive(mainMenu, true);
  SetActive(starMenu, true);
  SetActive(mainMenuBack, true);
  SetActive(gameUIContainer, false);
  if (currentView == ALL_SONG_VIEW || currentView == FAVOURITE_VIEW) {
    if (ListSongController* list = listSongController.get()) list->reloadData();
  }
}

void HomeMainController::hideMainMenu() {
  SetActive(mainMenu, false);
  SetActive(mainMenuBack, false);
}

int HomeMainController::ViewForAction(const nlohmann::json& data) {
  if (!data.is_object()) return -1;
  auto it = data.find("action_type");
  if (it == data.end() || !it->is_string()) return -1;
  const std::string action = it->get<std::string>();
  if (action == "redirect_to_tab_home") return HOME_VIEW;
  if (action == "redirect_to_tab_all_song") return ALL_SONG_VIEW;
  if (action == "redirect_to_tab_favourite") return FAVOURITE_VIEW;
  if (action == "redirect_to_tab_chart") return CHART_VIEW;
  return -1;
}

void HomeMainController::HandleNotificationOpened(const nlohmann::json& data) {
  // Heard here directly: the copy the boot scene may have kept is not for later.
  if (PushNotification* push = PushNotification::Instance()) push->launchNotification.reset();
  const int view = ViewForAction(data);
  if (view >= 0) SelectView(view);
}

void HomeMainController::ShowRanking(const std::string& songID) {
  LeaderBoardController* board = leaderBoard.get();
  if (!board) return;
  if (engine::Text* title = board->titleText.get()) {
    auto song = SongsService::Instance()->getSongByID(songID);
    title->text = song ? song->songName : songID;
  }
  board->Show(songID);
  const GSM* gsm = SignIn();
  if (!gsm || !gsm->isLogin) {
    // Offline the boards cannot come: say so instead of "Loading..." for good.
    if (engine::Text* t = board->loadingText.get()) t->text = GameConfig::Instance()->noticeNetworkError;
    return;
  }
  engine::Ref<LeaderBoardController> ref(board);
  GSM::RQ({{"get_song_ranking", true}, {"song_id", songID}}, [ref, songID](const std::optional<GSData>& reply) {
    LeaderBoardController* panel = ref.get();
    if (!panel || !panel->isShown()) return;
    if (reply && GSResultTrue(reply)) {
      auto ranking = reply->find("ranking");
      if (ranking != reply->end() && ranking->is_object()) {
        // Fresh boards each opening: the cached lists of the same song would otherwise stay.
        if (ListPlayerRanking* list = panel->listPlayerRanking.get()) list->currentSongID.clear();
        panel->Show(songID, *ranking);
        return;
      }
    }
    if (engine::Text* t = panel->loadingText.get()) t->text = GameConfig::Instance()->noticeNetworkError;
  });
}

void HomeMainController::quitGame() { engine::Application::Quit(); }
void HomeMainController::OpenDevSite() { engine::Application::OpenURL(GameConfig::Instance()->DEV_URL); }
void HomeMainController::openStore() { engine::Application::OpenURL(STORE_URL); }
void HomeMainController::contactSupport() { engine::Application::OpenURL(STORE_URL); }
void HomeMainController::increaseSpeed() { engine::Time::SetTimeScale(2); }

}  // namespace kelvora
