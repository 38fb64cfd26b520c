// SPDX-License-Identifier: MIT
#include "engine/ui/event_system.h"

#include <algorithm>
#include <cmath>

#include "engine/input/input.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_system.h"

namespace engine {

EventSystem& EventSystem::Get() {
  Runtime& rt = Runtime::Get();
  if (auto* s = rt.GetService<EventSystem>()) return *s;
  return rt.AddService<EventSystem>();
}

EventSystem* EventSystem::current() {
  Runtime* rt = Runtime::Current();
  return rt ? rt->GetService<EventSystem>() : nullptr;
}

void EventSystem::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (!enabled) {
    // Presses in progress end here, without a click; their fingers stay ignored.
    std::vector<PointerEventData> held;
    held.swap(pointers_);
    for (auto& p : held) {
      ignored_.push_back(p.pointerId);
      Release(p, nullptr, true);
    }
  } else if (auto* input = Runtime::Get().GetService<InputState>()) {
    for (const Touch& t : input->touches()) {
      if (std::find(ignored_.begin(), ignored_.end(), t.fingerId) == ignored_.end()) ignored_.push_back(t.fingerId);
    }
  }
}

GameObject* EventSystem::RaycastTopMost(Vector2 screenPoint) {
  UiSystem* ui = UiSystem::Current();
  if (!ui) return nullptr;
  const std::vector<Canvas*> canvases = ui->canvases();
  for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
    Canvas* canvas = *it;
    if (!canvas->isActiveAndEnabled()) continue;
    canvas->BuildDrawList();
    if (const UiDrawItem* hit = canvas->Raycast(screenPoint)) return &hit->graphic->gameObject();
  }
  return nullptr;
}

void EventSystem::SetSelectedGameObject(GameObject* object) {
  GameObject* old = selected_.get();
  if (old == object) return;
  selected_ = object;
  Execute<ISelectHandler>(old, [](ISelectHandler& h) { h.OnDeselect(); });
  if (selected_.get() == object) Execute<ISelectHandler>(object, [](ISelectHandler& h) { h.OnSelect(); });
}

bool EventSystem::IsPressed(int pointerId) const {
  return std::any_of(pointers_.begin(), pointers_.end(), [pointerId](const PointerEventData& p) {
    return p.pointerId == pointerId;
  });
}

PointerEventData* EventSystem::Find(int pointerId) {
  for (auto& p : pointers_) {
    if (p.pointerId == pointerId) return &p;
  }
  return nullptr;
}

void EventSystem::Press(PointerEventData& p, GameObject* hit) {
  p.pointerCurrentRaycast = hit;
  p.eligibleForClick = true;
  p.dragging = false;
  GameObject* down = GetEventHandler<IPointerDownHandler>(hit);
  GameObject* selectable = GetEventHandler<ISelectHandler>(hit);
  // A tap elsewhere ends an edit before anything else hears of the tap.
  if (selectable != selected_.get()) SetSelectedGameObject(selectable);
  for (Transform* t = hit ? &hit->transform() : nullptr; t; t = t->parent()) {
    Execute<IPointerDownInsideHandler>(&t->gameObject(), [&](IPointerDownInsideHandler& h) { h.OnPointerDownInside(p); });
  }
  if (down) Execute<IPointerDownHandler>(down, [&](IPointerDownHandler& h) { h.OnPointerDown(p); });
  p.pointerPress = down ? down : GetEventHandler<IPointerClickHandler>(hit);
  p.pointerDrag = GetEventHandler<IDragHandler>(hit);
}

void EventSystem::Move(PointerEventData& p, GameObject* /*hit*/) {
  GameObject* drag = p.pointerDrag.get();
  if (!drag) return;
  if (!p.dragging) {
    const Vector2 moved = p.position - p.pressPosition;
    if (moved.Magnitude() < pixelDragThreshold) return;
    p.dragging = true;
    p.eligibleForClick = false;
    // The press no longer counts once its touch drags something else (a list under a button).
    if (GameObject* press = p.pointerPress.get(); press && press != drag) {
      Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(p); });
      p.pointerPress = nullptr;
    }
    Execute<IBeginDragHandler>(drag, [&](IBeginDragHandler& h) { h.OnBeginDrag(p); });
  }
  if (GameObject* d = p.pointerDrag.get()) Execute<IDragHandler>(d, [&](IDragHandler& h) { h.OnDrag(p); });
}

void EventSystem::Release(PointerEventData& p, GameObject* hit, bool canceled) {
  p.pointerCurrentRaycast = hit;
  GameObject* press = p.pointerPress.get();
  if (press) Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(p); });
  if (!canceled && press && p.eligibleForClick && GetEventHandler<IPointerClickHandler>(hit) == press) {
    ++clicks_;
    Execute<IPointerClickHandler>(press, [&](IPointerClickHandler& h) { h.OnPointerClick(p); });
  }
  if (p.dragging) {
    if (GameObject* d = p.pointerDrag.get()) Execute<IEndDragHandler>(d, [&](IEndDragHandler& h) { h.OnEndDrag(p); });
  }
  p.pointerPress = nullptr;
  p.pointerDrag = nullptr;
  p.dragging = false;
}

void EventSystem::Scroll(Vector2 at, Vector2 notches) {
  PointerEventData p;
  p.position = p.pressPosition = at;
  p.scrollDelta = notches;
  p.pointerCurrentRaycast = RaycastTopMost(at);
  // A list inside a list: the wheel goes to the innermost one that can move that way.
  for (GameObject* target = GetEventHandler<IScrollHandler>(p.pointerCurrentRaycast.get()); target && !p.used;) {
    Execute<IScrollHandler>(target, [&](IScrollHandler& h) {
      if (!p.used) h.OnScroll(p);
    });
    Transform* parent = target->transform().parent();
    target = parent ? GetEventHandler<IScrollHandler>(&parent->gameObject()) : nullptr;
  }
}

void EventSystem::OnFrameBegin() {
  auto* input = Runtime::Get().GetService<InputState>();
  if (!input) return;
  const std::vector<Touch> touches = input->touches();
  if (!enabled_) {
    for (const Touch& t : touches) {
      const bool ending = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
      const bool known = std::find(ignored_.begin(), ignored_.end(), t.fingerId) != ignored_.end();
      if (ending) {
        std::erase(ignored_, t.fingerId);
      } else if (!known) {
        ignored_.push_back(t.fingerId);
      }
    }
    return;
  }
  // Pointers whose touch vanished (input switched off) end without a click.
  for (std::size_t i = 0; i < pointers_.size();) {
    const int id = pointers_[i].pointerId;
    const bool present =
        std::any_of(touches.begin(), touches.end(), [id](const Touch& t) { return t.fingerId == id; });
    if (present) {
      ++i;
      continue;
    }
    PointerEventData p = pointers_[i];
    pointers_.erase(pointers_.begin() + static_cast<std::ptrdiff_t>(i));
    Release(p, nullptr, true);
  }
  for (const Touch& t : touches) {
    const bool ending = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
    if (std::find(ignored_.begin(), ignored_.end(), t.fingerId) != ignored_.end()) {
      if (ending) std::erase(ignored_, t.fingerId);
      continue;
    }
    if (t.phase == TouchPhase::Began) {
      if (Find(t.fingerId)) continue;
      PointerEventData p;
      p.pointerId = t.fingerId;
      p.position = p.pressPosition = t.position;
      pointers_.push_back(p);
      GameObject* hit = RaycastTopMost(t.position);
      // Handlers may switch the dispatcher off or add pointers: work on a copy.
      PointerEventData work = pointers_.back();
      Press(work, hit);
      if (PointerEventData* stored = Find(t.fingerId)) *stored = work;
      continue;
    }
    PointerEventData* found = Find(t.fingerId);
    if (!found) continue;
    PointerEventData work = *found;
    if (t.position != work.position) {
      work.delta = t.position - work.position;
      work.position = t.position;
      Move(work, nullptr);
    }
    if (ending) {
      std::erase_if(pointers_, [&](const PointerEventData& p) { return p.pointerId == t.fingerId; });
      Release(work, RaycastTopMost(t.position), t.phase == TouchPhase::Canceled);
    } else if (PointerEventData* stored = Find(t.fingerId)) {
      *stored = work;
    }
    if (!enabled_) return;
  }
  if (const Vector2 notches = input->scrollDelta(); notches != Vector2{}) Scroll(input->scrollPosition(), notches);
}

}  // namespace engine
