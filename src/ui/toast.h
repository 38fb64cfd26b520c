// SPDX-License-Identifier: MIT
// Toasts: short texts that appear at a fixed height of the scene's toast area, drift upwards
// for 2.5 seconds and go away by themselves. ToastManager hands out pooled toast objects (made
// from the built-in resource "Toast"), ToastHolder marks each scene's toast area, and Toast
// lays out and animates one of them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/singleton.h"
#include "engine/core/object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/text.h"

namespace kelvora {

inline constexpr const char* kToastResource = "Toast";

class IToastManager {
 public:
  virtual ~IToastManager() = default;
  // Takes back a finished toast object.
  virtual void backToCache(engine::GameObject& object) = 0;
};

// The interface area of the current scene under which toasts are placed.
class ToastHolder : public engine::Component {
 public:
  // The holder created last that still exists; null when none.
  static ToastHolder* Instance();
  void Awake() override;
};

class Toast : public engine::Component {
 public:
  static constexpr float kRiseDistance = 50;   // canvas units
  static constexpr float kDuration = 2.5f;     // seconds of the rise
  static constexpr float kBackgroundPadding = 10;  // added to the label's size

  engine::Ref<engine::Text> text;
  engine::Ref<engine::RectTransform> rect;
  std::string infoText;
  // Vertical anchored position where a toast starts.
  float startPosition = -400;
  IToastManager* _iToastManager = nullptr;
  std::function<void()> callbackDone;
  // Widest the label grows before it wraps (canvas units); the resource sets it.
  float maxTextWidth = 520;

  void showToast(IToastManager* manager, const std::string& info, std::function<void()> done);

 private:
  engine::Coroutine ResizeLater();
  void Finish();
  engine::CoroutineId resizeRoutine_ = 0;
};

class ToastManager final : public Singleton<ToastManager>, public IToastManager {
 public:
  // Pooled toast objects, kept under this (persistent) object while unused so that they
  // outlive the scenes they were shown in.
  class Pool {
   public:
    // An unused object, or null when the pool is empty.
    engine::GameObject* Take();
    void Give(engine::GameObject& object);
    int size() const;

   private:
    std::vector<engine::Ref<engine::GameObject>> free_;
  };

  Pool pools;

  void OnCreated() override;
  // `useLastToast` has no effect; `callbackDone` (may be empty) runs when the toast ends.
  void showToast(const std::string& info, bool useLastToast = false, std::function<void()> callbackDone = nullptr);
  void backToCache(engine::GameObject& object) override;
  void OnDestroy() override;
  // Moves the toasts still showing in `scene`'s holder here, to be adopted by the next holder.
  void KeepToastsOf(engine::Scene& scene);
  void AdoptTravellingToasts(engine::Transform& holder);

  // Toast objects made so far (pooled or on screen).
  int createdCount() const { return created_; }

 private:
  engine::GameObject* MakeToastObject();
  int created_ = 0;
  int unloadingListener_ = 0;
  std::vector<engine::Ref<engine::GameObject>> travelling_;  // shown toasts between two scenes
};

}  // namespace kelvora
