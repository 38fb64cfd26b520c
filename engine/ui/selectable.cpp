// SPDX-License-Identifier: MIT
#include "engine/ui/selectable.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/layout.h"

namespace engine {

// ---- Selectable ----

void Selectable::Awake() {
  if (!targetGraphic) targetGraphic = GetComponent<Graphic>();
}

bool Selectable::IsInteractable() const {
  if (!interactable) return false;
  for (const Transform* t = &transform(); t; t = t->parent()) {
    for (auto* group : t->gameObject().GetComponents<CanvasGroup>()) {
      if (group->enabled() && !group->interactable) return false;
    }
  }
  return true;
}

void Selectable::OnPointerDown(PointerEventData&) {
  if (IsInteractable()) pressed_ = true;
}

void Selectable::OnPointerUp(PointerEventData&) { pressed_ = false; }

void Selectable::LateUpdate() {
  Graphic* g = targetGraphic.get();
  if (!g) return;
  g->tint = !IsInteractable() ? disabledColor : pressed_ ? pressedColor : normalColor;
}

void Selectable::OnDisable() {
  pressed_ = false;
  if (Graphic* g = targetGraphic.get()) g->tint = IsInteractable() ? normalColor : disabledColor;
}

// ---- Button ----

void Button::OnPointerClick(PointerEventData&) {
  if (!IsInteractable()) return;
  onClick.Invoke();
}

// ---- Toggle ----

void Toggle::SetIsOn(bool on, bool notify) {
  const bool changed = on != isOn_;
  isOn_ = on;
  ApplyGraphic();
  if (changed && notify) onValueChanged.Invoke(on);
}

void Toggle::ApplyGraphic() {
  if (Graphic* g = graphic.get()) g->SetEnabled(isOn_);
}

void Toggle::OnPointerClick(PointerEventData&) {
  if (!IsInteractable()) return;
  SetIsOn(!isOn_);
}

void Toggle::Start() { ApplyGraphic(); }

// ---- Slider ----

void Slider::SetValue(float v, bool notify) {
  const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  v = std::clamp(v, lo, hi);
  if (wholeNumbers) v = std::round(v);
  if (v == value_) return;
  value_ = v;
  if (notify) onValueChanged.Invoke(v);
}

float Slider::normalizedValue() const {
  if (maxValue == minValue) return 0;
  return std::clamp((value_ - minValue) / (maxValue - minValue), 0.0f, 1.0f);
}

void Slider::SetNormalizedValue(float t, bool notify) {
  SetValue(minValue + (maxValue - minValue) * std::clamp(t, 0.0f, 1.0f), notify);
}

void Slider::SetFromScreen(Vector2 screen) {
  // The track: the parent of the fill (or handle) area, else the slider itself.
  RectTransform* area = nullptr;
  if (RectTransform* f = fillRect.get()) area = dynamic_cast<RectTransform*>(f->parent());
  if (!area) {
    if (RectTransform* h = handleRect.get()) area = dynamic_cast<RectTransform*>(h->parent());
  }
  if (!area) area = dynamic_cast<RectTransform*>(&transform());
  if (!area) return;
  const auto local = UILayout::ScreenToLocal(*area, screen);
  if (!local) return;
  const Rect r = UILayout::GetLocalRect(*area);
  float t = 0;
  switch (direction) {
    case Direction::LeftToRight: t = r.width > 0 ? (local->x - r.x) / r.width : 0; break;
    case Direction::RightToLeft: t = r.width > 0 ? 1 - (local->x - r.x) / r.width : 0; break;
    case Direction::BottomToTop: t = r.height > 0 ? (local->y - r.y) / r.height : 0; break;
    case Direction::TopToBottom: t = r.height > 0 ? 1 - (local->y - r.y) / r.height : 0; break;
  }
  SetNormalizedValue(t);
}

void Slider::OnPointerDown(PointerEventData& e) {
  Selectable::OnPointerDown(e);
  if (IsInteractable()) SetFromScreen(e.position);
}

void Slider::OnBeginDrag(PointerEventData&) {}

void Slider::OnDrag(PointerEventData& e) {
  if (IsInteractable()) SetFromScreen(e.position);
}

void Slider::LateUpdate() {
  Selectable::LateUpdate();
  const float t = normalizedValue();
  const bool horizontal = direction == Direction::LeftToRight || direction == Direction::RightToLeft;
  const bool reversed = direction == Direction::RightToLeft || direction == Direction::TopToBottom;
  if (RectTransform* f = fillRect.get()) {
    if (horizontal) {
      f->anchorMin = {reversed ? 1 - t : 0, 0};
      f->anchorMax = {reversed ? 1 : t, 1};
    } else {
      f->anchorMin = {0, reversed ? 1 - t : 0};
      f->anchorMax = {1, reversed ? 1 : t};
    }
  }
  if (RectTransform* h = handleRect.get()) {
    const float at = reversed ? 1 - t : t;
    if (horizontal) {
      h->anchorMin = {at, 0};
      h->anchorMax = {at, 1};
    } else {
      h->anchorMin = {0, at};
      h->anchorMax = {1, at};
    }
  }
}

}  // namespace engine
