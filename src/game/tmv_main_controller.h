// SPDX-License-Identifier: MIT
// TMVMainController: the game scene's controller — reads the handed-over song, has the game
// controller load it, counts the play, and shows the screens the run's end calls for.
#pragma once

#include <string>

#include "core/scene_controller_base.h"
#include "engine/core/object.h"

namespace kelvora {

class TMVGameController;
class TMVGameResultUI;
class TMVGameRevivalUI;
class TMVGameUI;
class TMVMainUI;
class TMVPauseUI;

class TMVMainController : public SceneControllerBase {
 public:
  // The controller of the game scene that runs now; null outside it.
  static TMVMainController* Instance();

  engine::Ref<TMVMainUI> mainUI;
  engine::Ref<TMVGameUI> gameUI;
  engine::Ref<TMVGameController> gameController;
  engine::Ref<TMVGameResultUI> gameResultUI;
  engine::Ref<TMVGameRevivalUI> gameRevivalUI;
  engine::Ref<TMVPauseUI> pauseUI;
  std::string songID;

  void Start() override;
  void OnDestroy() override;
  // The back key closes the popup that asked for it, as on every screen; otherwise it pauses a
  // playing run, and on the open pause popup it resumes.
  bool CheckBackButtonCondition() override;

  // The result: hides the in-game display and the start overlay and shows the result screen,
  // which records the run (once: a result already on screen is left as it is).
  void ShowGameOver();
  // A lost ball: the revival offer.
  void ShowGameRevival();

  // The offer of the last lost ball is open (no revival or exit since).
  bool revivalOfferPending() const { return revivalOfferPending_; }
  // The run was revived: the offer is answered.
  void RevivalTaken() { revivalOfferPending_ = false; }
  // The song's level title, "" before it is loaded.
  std::string LevelSongName() const;

 private:
  bool revivalOfferPending_ = false;
};

}  // namespace kelvora
