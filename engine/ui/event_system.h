// SPDX-License-Identifier: MIT
// EventSystem: routes touches (and the mouse, touch 0) to the interface. A
// runtime service whose OnFrameBegin runs after the input service's, so the
// widgets receive press, drag, release and click before the components'
// Update of the same frame. A press goes to the top-most raycast target
// (highest canvas first, then reverse draw order) and bubbles up to the
// nearest object that handles it; switched off, it ignores every touch.
#pragma once

#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"

namespace engine {

struct PointerEventData {
  int pointerId = 0;
  Vector2 position;       // screen pixels
  Vector2 delta;          // since the last event of this pointer
  Vector2 pressPosition;  // where it went down
  Ref<GameObject> pointerPress;  // the object that took the press, or the click handler
  Ref<GameObject> pointerDrag;   // the object receiving drags
  Ref<GameObject> pointerCurrentRaycast;  // what is under the pointer now
  bool dragging = false;
  bool eligibleForClick = false;
  Vector2 scrollDelta;  // wheel notches, for OnScroll
  // Set by a scroll handler that took the wheel; otherwise it goes on to the next one up.
  bool used = false;
};

class IPointerDownHandler {
 public:
  virtual ~IPointerDownHandler() = default;
  virtual void OnPointerDown(PointerEventData& e) = 0;
};
// Told of every press on this object or on anything inside it, whichever object takes the press.
class IPointerDownInsideHandler {
 public:
  virtual ~IPointerDownInsideHandler() = default;
  virtual void OnPointerDownInside(PointerEventData& e) = 0;
};
class IPointerUpHandler {
 public:
  virtual ~IPointerUpHandler() = default;
  virtual void OnPointerUp(PointerEventData& e) = 0;
};
class IPointerClickHandler {
 public:
  virtual ~IPointerClickHandler() = default;
  virtual void OnPointerClick(PointerEventData& e) = 0;
};
class IBeginDragHandler {
 public:
  virtual ~IBeginDragHandler() = default;
  virtual void OnBeginDrag(PointerEventData& e) = 0;
};
class IDragHandler {
 public:
  virtual ~IDragHandler() = default;
  virtual void OnDrag(PointerEventData& e) = 0;
};
class IEndDragHandler {
 public:
  virtual ~IEndDragHandler() = default;
  virtual void OnEndDrag(PointerEventData& e) = 0;
};
class IScrollHandler {
 public:
  virtual ~IScrollHandler() = default;
  virtual void OnScroll(PointerEventData& e) = 0;
};
// Focus, for input fields.
class ISelectHandler {
 public:
  virtual ~ISelectHandler() = default;
  virtual void OnSelect() = 0;
  virtual void OnDeselect() = 0;
};

class EventSystem final : public RuntimeService {
 public:
  // The dispatcher of the current runtime, added to it on first use.
  static EventSystem& Get();
  static EventSystem* current();

  // Switched off, touches are ignored and presses in progress are released
  // without a click; switched back on, a touch must begin anew to count.
  void SetEnabled(bool enabled);
  bool enabled() const { return enabled_; }

  // Pixels a press may move before it becomes a drag (and no longer clicks).
  float pixelDragThreshold = 10;

  // The top-most raycast target under a screen point, laid out now; null when none.
  GameObject* RaycastTopMost(Vector2 screenPoint);

  // The nearest object at or above `start` with an active, enabled
  // component implementing H; null when none.
  template <class H>
  static GameObject* GetEventHandler(GameObject* start);
  // Calls `fn` on each active, enabled H component of `target`. False when it has none.
  template <class H, class Fn>
  static bool Execute(GameObject* target, Fn&& fn);

  GameObject* currentSelectedGameObject() const { return selected_.get(); }
  // Moves the focus; the old holder gets OnDeselect, the new OnSelect.
  void SetSelectedGameObject(GameObject* object);

  // Whether a press of this pointer is under way.
  bool IsPressed(int pointerId) const;

  // Clicks delivered so far (for tests and diagnostics).
  int clickCount() const { return clicks_; }

  void OnFrameBegin() override;

 private:
  void Press(PointerEventData& p, GameObject* hit);
  void Move(PointerEventData& p, GameObject* hit);
  void Release(PointerEventData& p, GameObject* hit, bool canceled);
  void Scroll(Vector2 at, Vector2 notches);
  PointerEventData* Find(int pointerId);

  bool enabled_ = true;
  std::vector<PointerEventData> pointers_;
  std::vector<int> ignored_;  // fingers down while switched off
  Ref<GameObject> selected_;
  int clicks_ = 0;
};

// ---- templates ----

template <class H>
GameObject* EventSystem::GetEventHandler(GameObject* start) {
  for (Transform* t = start ? &start->transform() : nullptr; t; t = t->parent()) {
    GameObject& go = t->gameObject();
    if (!go.activeInHierarchy() || go.pendingDestroy()) continue;
    for (auto& c : go.components()) {
      if (c->isActiveAndEnabled() && !c->pendingDestroy() && dynamic_cast<H*>(c.get())) return &go;
    }
  }
  return nullptr;
}

template <class H, class Fn>
bool EventSystem::Execute(GameObject* target, Fn&& fn) {
  if (!target) return false;
  std::vector<Ref<Component>> handlers;
  for (auto& c : target->components()) {
    if (c->isActiveAndEnabled() && dynamic_cast<H*>(c.get())) handlers.emplace_back(c.get());
  }
  for (auto& ref : handlers) {
    if (Component* c = ref.get(); c && c->isActiveAndEnabled()) fn(*dynamic_cast<H*>(c));
  }
  return !handlers.empty();
}

}  // namespace engine
