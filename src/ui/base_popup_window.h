// SPDX-License-Identifier: MIT
// BasePopupWindow: what every popup shares — the window panel that slides in from above, the
// backdrop that fades in, one-shot open and close callbacks, and the back-key registration
// with the scene controller.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "core/game_behaviour.h"
#include "engine/core/object.h"
#include "engine/ui/graphic.h"
#include "ui/common_ui_tools.h"

namespace kelvora {

class PopupWindowManager;
class SceneControllerBase;

// Subscribers to the next opening or closing only: running the list empties it first, so a
// subscriber that subscribes again while it runs is kept for the time after.
class PopupCallbackList {
 public:
  // Returns an id for Remove (> 0).
  int Add(std::function<void()> fn) {
    entries_.push_back({nextId_, std::move(fn)});
    return nextId_++;
  }
  void Remove(int id) { std::erase_if(entries_, [id](const Entry& e) { return e.id == id; }); }
  bool Contains(int id) const {
    for (const Entry& e : entries_) {
      if (e.id == id) return true;
    }
    return false;
  }
  bool empty() const { return entries_.empty(); }
  int count() const { return static_cast<int>(entries_.size()); }
  void Clear() { entries_.clear(); }
  // Runs every subscriber once, in the order added, and forgets them.
  void RunOnce() {
    std::vector<Entry> now = std::move(entries_);
    entries_.clear();
    for (Entry& e : now) {
      if (e.fn) e.fn();
    }
  }

 private:
  struct Entry {
    int id;
    std::function<void()> fn;
  };
  std::vector<Entry> entries_;
  int nextId_ = 1;
};

class BasePopupWindow : public GameBehaviour {
 public:
  static constexpr float TIME_ANIM = 0.5f;         // seconds of the opening movement and fade
  static constexpr float TOP_Y = 2000.0f;          // local height of the window panel off screen
  static constexpr float BACKGROUND_ALPHA = 0.6f;  // backdrop opacity when open

  // The manager that handed this popup out.
  engine::Ref<PopupWindowManager> manager;
  PopupCallbackList onOpenCb;
  PopupCallbackList onCloseCb;
  // Set in the template: the panel that slides, and the optional backdrop.
  engine::Ref<engine::RectTransform> windowTransform;
  engine::Ref<engine::UiImage> windowBackImage;
  bool IsOpen = false;

  // Once per popup object, by its manager: panel off screen, backdrop clear.
  virtual void Initialize();
  virtual void Show() { Show(true); }
  virtual void Show(bool pushBackKey);
  // Closes at once (there is no closing animation), whatever `immediately` says.
  virtual void Hide(bool immediately);

  // Creates a popup from a template under a parent, inactive, with zero size delta.
  template <class T>
  static T* CreatePopup(const UITemplate& tmpl, engine::Transform* parent);

 protected:
  virtual void _CloseWindow(bool immediately);
  virtual void _CloseImmediately();
  virtual void _OnDisappeared() {}
  virtual void SetBackKeyAfterOpen() {}
  virtual void RemoveBackKeyBeforeHide() {}

  SceneControllerBase* sceneController() const;
};

template <class T>
T* BasePopupWindow::CreatePopup(const UITemplate& tmpl, engine::Transform* parent) {
  T* popup = CommonUITools::SpawnTemplate<T>(tmpl, parent, false);
  if (!popup) return nullptr;
  if (auto* rt = dynamic_cast<engine::RectTransform*>(&popup->transform())) rt->sizeDelta = {0, 0};
  popup->gameObject().SetActive(false);
  return popup;
}

}  // namespace kelvora
