// SPDX-License-Identifier: MIT
// AlphaLoading: the short-lived progress overlay shown while an advertisement, a song download or
// an image is being prepared. Lives in the current scene and is destroyed 0.2 s after it ends.
#pragma once

#include "engine/core/coroutine.h"
#include "engine/core/game_object.h"
#include "engine/ui/text.h"

namespace kelvora {

inline constexpr const char* kAlphaLoadingCanvasResource = "AlphaLoadingCanvas";

class AlphaLoading : public engine::Component {
 public:
  engine::Ref<engine::Text> loadingText;
  engine::Ref<engine::GameObject> bg;
  int loadStatus = 0;
  float timeLoading = 0;
  int maxTimeDestroy = 999999;  // seconds

  // The held overlay, or a new one from "AlphaLoadingCanvas" in the current scene. Null when
  // the resource is not registered.
  static AlphaLoading* Instance();
  // The held overlay without making one; null when none is alive.
  static AlphaLoading* Current();

  void Awake() override;
  void Start() override;
  void Update() override;

  // Both show the current percentage and restart the timer.
  void StartLoading();
  void Init();
  // Both go to 100 % and destroy the overlay 0.2 s later.
  void End();
  void EndLoading();
  bool isEnding() const { return ending_; }

 private:
  void ShowStatus();
  engine::Coroutine DestroyLater();
  bool ending_ = false;
};

}  // namespace kelvora
