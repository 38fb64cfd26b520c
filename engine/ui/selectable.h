// SPDX-License-Identifier: MIT
// Widgets that take taps: Selectable (interactable flag and the colour tint
// of its target graphic for normal, pressed and disabled), Button (click
// handlers), Toggle (on/off with a checkmark graphic) and Slider (a value
// dragged along a fill and a handle).
#pragma once

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_event.h"

namespace engine {

class Selectable : public Component, public IPointerDownHandler, public IPointerUpHandler {
 public:
  bool interactable = true;
  // The graphic tinted by the state (default: the graphic on this object).
  Ref<Graphic> targetGraphic;
  Color normalColor = Color::white();
  Color pressedColor = Color(0.82f, 0.82f, 0.86f, 1);
  Color disabledColor = Color(0.6f, 0.6f, 0.6f, 0.5f);

  // Interactable, and no canvas group above it says otherwise.
  bool IsInteractable() const;
  bool isPressed() const { return pressed_; }

  void OnPointerDown(PointerEventData& e) override;
  void OnPointerUp(PointerEventData& e) override;
  void Awake() override;
  void LateUpdate() override;  // applies the tint of the current state
  void OnDisable() override;

 protected:
  bool pressed_ = false;
};

class Button : public Selectable, public IPointerClickHandler {
 public:
  UiEvent<> onClick;
  void OnPointerClick(PointerEventData& e) override;
};

class Toggle final : public Selectable, public IPointerClickHandler {
 public:
  // Shown while on (the checkmark, or a knob's "on" look).
  Ref<Graphic> graphic;
  UiEvent<bool> onValueChanged;

  bool isOn() const { return isOn_; }
  // Changes the state; listeners hear of it only when it changed and `notify`.
  void SetIsOn(bool on, bool notify = true);

  void OnPointerClick(PointerEventData& e) override;
  void Start() override;

 private:
  void ApplyGraphic();
  bool isOn_ = false;
};

class Slider final : public Selectable, public IDragHandler, public IBeginDragHandler {
 public:
  enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };
  Direction direction = Direction::LeftToRight;
  float minValue = 0;
  float maxValue = 1;
  bool wholeNumbers = false;
  // The fill is stretched from the start to the value; the handle sits at
  // the value. Both are children of `fillRect`'s / `handleRect`'s parent area.
  Ref<RectTransform> fillRect;
  Ref<RectTransform> handleRect;
  UiEvent<float> onValueChanged;

  float value() const { return value_; }
  // Clamped (and rounded with wholeNumbers); listeners hear of real changes.
  void SetValue(float v, bool notify = true);
  float normalizedValue() const;
  void SetNormalizedValue(float t, bool notify = true);

  void OnPointerDown(PointerEventData& e) override;
  void OnBeginDrag(PointerEventData& e) override;
  void OnDrag(PointerEventData& e) override;
  void LateUpdate() override;  // places the fill and the handle

 private:
  void SetFromScreen(Vector2 screen);
  float value_ = 0;
};

}  // namespace engine
