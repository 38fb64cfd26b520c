// SPDX-License-Identifier: MIT
// SceneLoading: the scene-change overlay. One per process, kept across scene loads; shown with a
// creeping percentage while a scene changes and hidden 0.2 s after the next scene has started.
#pragma once

#include <array>

#include "engine/core/coroutine.h"
#include "engine/core/game_object.h"
#include "engine/ui/text.h"

namespace kelvora {

inline constexpr const char* kSceneLoadingCanvasResource = "SceneLoadingCanvas";

class SceneLoading : public engine::Component {
 public:
  static constexpr const char* unit = "%";
  // Most frames add nothing; now and then a step of 1 to 5.
  static constexpr std::array<int, 18> randAddStatusAry = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5};

  engine::Ref<engine::Text> loadingText;
  engine::Ref<engine::GameObject> bg;
  engine::Ref<engine::GameObject> content;
  int loadStatus = 0;

  // The overlay, made from "SceneLoadingCanvas" on first use (ended at once). Null when the
  // resource is not registered.
  static SceneLoading* Instance();

  // One frame's creep of a percentage: up to 98 a random step is added, capped at 99, so the
  // count never reaches 100 on its own.
  static int Creep(int status);

  void Awake() override;
  void Start() override;
  void Update() override;

  // Shows the overlay at 0 %.
  void StartLoading();
  // 100 %, then hides the overlay 0.2 s later; the object stays for the next change.
  void EndLoading();
  // Writes loadStatus and the unit into the label.
  void ShowStatus();
  bool isShown() const;

 private:
  engine::Coroutine HideLater();
  engine::CoroutineId hideRoutine_ = 0;
};

}  // namespace kelvora
