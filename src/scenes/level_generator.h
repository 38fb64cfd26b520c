// SPDX-License-Identifier: MIT
// The "LevelGenerator" tool scene: plays the chosen song, shows its spectrum and each detected
// beat, and records the beats with start and finish buttons.
#pragma once

#include <string>

#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "game/tmv_generate_data_controller.h"

namespace kelvora {

inline constexpr const char* kLevelGeneratorSceneName = "LevelGenerator";

// The scene's driver: loads the song handed over under "TamvoloGame" (the default song without
// one), wires the buttons, draws the overlay, and finishes by itself when the song ends.
class LevelGeneratorTool final : public engine::Component {
 public:
  engine::Ref<TMVGenerateDataController> controller;
  engine::Ref<engine::Button> startButton, finishButton;
  engine::Ref<engine::Text> status;

  // True once the song's audio is on the source and Start can be pressed.
  bool ready() const { return ready_; }
  // The song could not be found or loaded: the reason.
  const std::string& error() const { return error_; }

  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  engine::Coroutine LoadSong();
  void Draw(class engine::Painter& painter);

  bool ready_ = false;
  bool wasPlaying_ = false;
  double lastBeatAt_ = -1;  // game time of the newest beat, for the flash
  std::size_t beatsSeen_ = 0;
  std::string error_;
  int overlay_ = 0;
};

// Registers the scene's builder under kLevelGeneratorSceneName.
void RegisterLevelGeneratorScene(engine::SceneManager& scenes);

}  // namespace kelvora
