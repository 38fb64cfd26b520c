// SPDX-License-Identifier: MIT
// TMVMainController: scene start and the run's end screens.
#include "game/tmv_main_controller.h"

#include "engine/core/debug.h"
#include "game/tmv_game_controller.h"
#include "game/tmv_game_data_transaction.h"
#include "game/tmv_game_result_ui.h"
#include "game/tmv_game_revival_ui.h"
#include "game/tmv_game_ui.h"
#include "game/tmv_main_ui.h"
#include "game/tmv_music_controller.h"
#include "game/tmv_pause_ui.h"
#include "player/transaction_data_model.h"
#include "player/user_local_data.h"

namespace kelvora {

namespace {

struct InstanceState {
  engine::Ref<TMVMainController> instance;
};
InstanceState& State() {
  static InstanceState state;
  return state;
}

}  // namespace

TMVMainController* TMVMainController::Instance() { return State().instance.get(); }

void TMVMainController::Start() {
  SceneControllerBase::Start();
  State().instance = this;
  auto record = TransactionDataModel::GetInstance().GetTransactionDataModel(TMVGameDataTransaction::kKey);
  auto data = std::dynamic_pointer_cast<TMVGameDataTransaction>(record);
  if (!data) data = std::make_shared<TMVGameDataTransaction>();
  songID = data->songID;
  if (gameController) gameController->InitGame(songID);
  if (UserLocalData* user = UserLocalData::Instance()) user->CountNumberTimePlaySongs();
}

bool TMVMainController::CheckBackButtonCondition() {
  if (SceneControllerBase::CheckBackButtonCondition()) return true;
  if (!pauseUI) return false;
  if (pauseUI->isOpen()) {
    pauseUI->Resume();
    return true;
  }
  return pauseUI->Open();
}

void TMVMainController::OnDestroy() {
  if (State().instance.get() == this) State().instance.reset();
}

std::string TMVMainController::LevelSongName() const {
  const TMVMusicController* music = gameController ? gameController->musicController.get() : nullptr;
  return music && music->levelData ? music->levelData->songName : std::string();
}

void TMVMainController::ShowGameOver() {
  revivalOfferPending_ = false;
  if (gameUI) gameUI->Hide();
  if (mainUI) mainUI->HideMainMenu();
  if (gameRevivalUI && gameRevivalUI->isShown()) gameRevivalUI->Hide();
  engine::Debug::Log("ShowGameOver :: " + songID + " :: " + LevelSongName());
  if (gameResultUI && !gameResultUI->isShown()) {
    gameResultUI->Show(songID, LevelSongName(), gameController ? gameController->score : 0,
                       gameController ? gameController->currentStar : 0);
  }
}

void TMVMainController::ShowGameRevival() {
  revivalOfferPending_ = true;
  engine::Debug::Log("ShowGameRevival :: " + LevelSongName());
  if (gameRevivalUI) gameRevivalUI->Show(LevelSongName());
}

}  // namespace kelvora
