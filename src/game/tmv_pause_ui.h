// SPDX-License-Identifier: MIT
// TMVPauseUI: the pause of a run — the HUD's pause button (shown while the run plays), and the
// popup it opens with Resume, Restart and Home. Resume counts 3-2-1 on real time before the run
// goes on. Game time stands still while it is open, so the popup itself moves on real time.
#pragma once

#include "core/game_behaviour.h"
#include "engine/core/object.h"
#include "engine/ui/text.h"

namespace kelvora {

class TMVGameController;

class TMVPauseUI : public GameBehaviour {
 public:
  static constexpr float kCountdownSeconds = 3;

  engine::Ref<TMVGameController> gameController;
  engine::Ref<engine::GameObject> pauseButton;  // in the HUD
  engine::Ref<engine::GameObject> popup;        // backdrop and card
  engine::Ref<engine::GameObject> buttons;      // Resume, Restart, Home
  engine::Ref<engine::Text> countdownText;

  // Pauses a playing run and opens the popup; false (nothing changes) in any other state.
  bool Open();
  // Counts down, then plays on. A second call while counting changes nothing.
  void Resume();
  // The run from its start, waiting for a touch as a new run does.
  void Restart();
  // Back to the home screen.
  void Home();

  bool isOpen() const { return open_; }
  bool isCountingDown() const { return counting_; }

  void Update() override;
  void OnDestroy() override;

 private:
  void Close();
  bool open_ = false;
  bool counting_ = false;
  double countdownEndsAt_ = 0;  // unscaled time
};

}  // namespace kelvora
