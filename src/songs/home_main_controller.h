// SPDX-License-Identifier: MIT
// HomeMainController: the home scene's controller — start-up (visit count, starting coins,
// account checks, the pending random unlock), the four views and their tabs, the coin label, the
// song-unlocked popup queue, the quit confirmation on the back key, opened push notifications,
// and the hand-over of the chosen song to the game scene.
#pragma once

#include <string>
#include <vector>

#include "core/scene_controller_base.h"
#include "engine/core/coroutine.h"
#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/ui/animator.h"
#include "engine/ui/text.h"
#include "platform/push_notification.h"
#include "songs/list_song_controller.h"
#include "songs/song.h"
#include "songs/tab_header.h"

namespace kelvora {

class HomeSettings;

class HomeUI;
class LeaderBoardController;

class HomeMainController : public SceneControllerBase, public IPushNotification {
 public:
  static constexpr int HOME_VIEW = 0;
  static constexpr int ALL_SONG_VIEW = 1;
  static constexpr int FAVOURITE_VIEW = 2;
  static constexpr int CHART_VIEW = 3;
  static constexpr const char* kQuitMessage = "Are you sure to quit game?";
  static constexpr const char* kChartError = "Error while get the chart, please try again!";
  // The page openStore and contactSupport open.
  static inline std::string STORE_URL = "https://apps.kelvora.example/store/developer?id=Kelvora+Studio";

  // The controller that started last; empty once it is gone.
  static engine::Ref<HomeMainController> Instance;

  // Set in the scene.
  engine::Ref<engine::Text> playerCoinText;
  engine::Ref<engine::Animator> playerCoinAnim;
  engine::Ref<engine::GameObject> mainMenu;
  engine::Ref<HomeSettings> settings;  // the settings screen behind the header's gear
  engine::Ref<engine::GameObject> starMenu;
  engine::Ref<engine::GameObject> mainMenuBack;
  engine::Ref<engine::GameObject> gameUIContainer;
  engine::Ref<engine::GameObject> homeView;
  engine::Ref<engine::GameObject> allSongView;
  engine::Ref<engine::GameObject> chartView;
  engine::Ref<TabHeader> tabHome;
  engine::Ref<TabHeader> tabAllSongs;
  engine::Ref<TabHeader> tabFavoriteSongs;
  engine::Ref<TabHeader> tabChart;
  engine::Ref<ListSongController> listSongController;
  engine::Ref<HomeUI> homeUI;
  // The ranking panel song cells open (optional).
  engine::Ref<LeaderBoardController> leaderBoard;

  // Run time.
  int currentView = -1;
  std::string unlockSongID;
  std::vector<std::string> unlockSongList;

  void Start() override;
  void Update() override;
  void OnDestroy() override;

  void SelectView(int view);
  void UpdatePlayerCoin(int number, bool hasAnim);
  void loadNewGame(const std::string& songID);

  void CheckAndShowUnlockSong();
  void ShowUnlockSong(const std::shared_ptr<Song>& song);
  void onHideUnlockSongScreen();

  void ReloadMainMenu();
  void showMainMenu();
  void hideMainMenu();
  bool isHomeView() const { return currentView == HOME_VIEW; }
  bool isChartView() const { return currentView == CHART_VIEW; }

  void HandleNotificationOpened(const nlohmann::json& data) override;
  // The view code an opened notification's "action_type" names; -1 for none.
  static int ViewForAction(const nlohmann::json& data);

  // Opens the ranking panel for a song, asking the backend for its boards.
  void ShowRanking(const std::string& songID);

  void quitGame();
  void OpenDevSite();
  static void openStore();
  void contactSupport();
  void increaseSpeed();

  // Opens the quit confirmation (the back key's answer).
  void ShowQuitConfirmation();

 private:
  engine::Coroutine RequestChart();
  void GrantStartingCoins();
  int unlockPopupCloseId_ = 0;
  bool subscribed_ = false;
};

}  // namespace kelvora
