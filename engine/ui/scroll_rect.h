// SPDX-License-Identifier: MIT
// ScrollRect: drags a content rectangle inside a viewport, with inertia after
// release and an elastic (or clamped) edge. The content is a child of the
// viewport (by default the scroll rect's own object), usually with a Mask on
// the viewport.
#pragma once

#include <optional>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/render/painter.h"
#include "engine/ui/event_system.h"
#include "engine/ui/ui_event.h"

namespace engine {

class ScrollRect : public Component, public IPointerDownHandler, public IPointerDownInsideHandler,
                   public IBeginDragHandler, public IDragHandler, public IEndDragHandler, public IScrollHandler {
 public:
  enum class MovementType { Unrestricted, Elastic, Clamped };

  Ref<RectTransform> content;
  Ref<RectTransform> viewport;  // empty: this object's own rectangle
  bool horizontal = false;
  bool vertical = true;
  MovementType movementType = MovementType::Elastic;
  // Seconds the content takes (roughly) to spring back inside the edge.
  float elasticity = 0.1f;
  bool inertia = true;
  // Fraction of the speed left after one second of coasting.
  float decelerationRate = 0.135f;
  // Canvas units per second.
  Vector2 velocity;
  // Canvas units one notch of the mouse wheel moves the content.
  float scrollSensitivity = 100;
  // The normalised position after every change of the content's position.
  UiEvent<Vector2> onValueChanged;

  // 0 left / bottom .. 1 right / top; 1 vertically is the top of the content.
  Vector2 normalizedPosition() const;
  void SetNormalizedPosition(Vector2 p);
  float verticalNormalizedPosition() const { return normalizedPosition().y; }
  void SetVerticalNormalizedPosition(float y);
  float horizontalNormalizedPosition() const { return normalizedPosition().x; }
  void SetHorizontalNormalizedPosition(float x);
  bool dragging() const { return dragging_; }
  void StopMovement() { velocity = {}; }

  // The content's and the viewport's rectangles in the viewport's own space.
  Rect ContentBounds() const;
  Rect ViewBounds() const;
  RectTransform& viewRect() const;

  // A press on the list's own background is the list's: nothing behind it hears of it.
  void OnPointerDown(PointerEventData& e) override;
  // A finger coming down anywhere on a moving list (coasting, or springing back from past an
  // edge) holds it still until it lifts or drags, on a cell's button too, so that what it
  // pressed stays under it.
  void OnPointerDownInside(PointerEventData& e) override;
  void OnBeginDrag(PointerEventData& e) override;
  void OnDrag(PointerEventData& e) override;
  void OnEndDrag(PointerEventData& e) override;
  // The wheel moves the content at once, stopping at the edges: it never pulls past them.
  void OnScroll(PointerEventData& e) override;
  void LateUpdate() override;

 protected:
  // Moves the content so its bounds' minimum corner becomes `boundsMin`, and reports it.
  void SetContentOffset(Vector2 delta);
  // How far the content lies outside the allowed range (zero when inside).
  Vector2 CalculateOffset(Vector2 delta) const;

 private:
  Vector2 ScreenToView(Vector2 screen) const;
  bool dragging_ = false;
  std::optional<int> heldBy_;  // the pointer resting on the content
  Vector2 pointerStart_;
  Vector2 contentStart_;
  Vector2 prevPosition_;
  bool hasPrev_ = false;
  Vector2 elasticVelocity_;
};

}  // namespace engine
