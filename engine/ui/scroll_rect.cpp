// SPDX-License-Identifier: MIT
#include "engine/ui/scroll_rect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/game_object.h"
#include "engine/core/runtime.h"
#include "engine/ui/layout.h"

namespace engine {

namespace {

float RubberDelta(float overStretching, float viewSize) {
  if (viewSize <= 0) return 0;
  return (1 - 1 / (std::fabs(overStretching) * 0.55f / viewSize + 1)) * viewSize * (overStretching < 0 ? -1.0f : 1.0f);
}

// A critically damped spring towards `target`, as for a camera following.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
  smoothTime = std::max(0.0001f, smoothTime);
  const float omega = 2 / smoothTime;
  const float x = omega * dt;
  const float decay = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
  const float change = current - target;
  const float temp = (velocity + omega * change) * dt;
  velocity = (velocity - omega * temp) * decay;
  float output = target + (change + temp) * decay;
  if ((target - current > 0) == (output > target)) {
    output = target;
    velocity = 0;
  }
  return output;
}

// Canvas units.
constexpr float kRestTolerance = 0.01f;

float Axis(Vector2 v, int axis) { return axis == 0 ? v.x : v.y; }
void SetAxis(Vector2& v, int axis, float value) { (axis == 0 ? v.x : v.y) = value; }

}  // namespace

RectTransform& ScrollRect::viewRect() const {
  if (RectTransform* v = viewport.get()) return *v;
  return static_cast<RectTransform&>(transform());
}

Rect ScrollRect::ViewBounds() const { return UILayout::GetLocalRect(viewRect()); }

Rect ScrollRect::ContentBounds() const {
  RectTransform* c = content.get();
  if (!c) return ViewBounds();
  RectTransform& view = viewRect();
  const Rect local = UILayout::GetLocalRect(*c);
  if (c->parent() == &view) {
    const Rect vr = UILayout::GetLocalRect(view);
    const Vector2 pivot = UILayout::PivotIn(*c, vr);
    return {local.x + pivot.x, local.y + pivot.y, local.width, local.height};
  }
  const auto toView = UILayout::LocalToScreen(view).Inverse();
  if (!toView) return local;
  return TransformBounds(*toView * UILayout::LocalToScreen(*c), local);
}

Vector2 ScrollRect::CalculateOffset(Vector2 delta) const {
  Vector2 offset;
  if (movementType == MovementType::Unrestricted) return offset;
  const Rect view = ViewBounds();
  const Rect c = ContentBounds();
  const float minX = c.x + delta.x, maxX = c.xMax() + delta.x;
  const float minY = c.y + delta.y, maxY = c.yMax() + delta.y;
  // Content that fits in the view has one place, at the top (or the left): held to one edge
  // alone, it never counts as past the other, where the spring would pull it from its rest.
  if (horizontal) {
    if (minX > view.x || c.width < view.width) {
      offset.x = view.x - minX;
    } else if (maxX < view.xMax()) {
      offset.x = view.xMax() - maxX;
    }
  }
  if (vertical) {
    if (maxY < view.yMax() || c.height < view.height) {
      offset.y = view.yMax() - maxY;
    } else if (minY > view.y) {
      offset.y = view.y - minY;
    }
  }
  return offset;
}

Vector2 ScrollRect::normalizedPosition() const {
  const Rect view = ViewBounds();
  const Rect c = ContentBounds();
  Vector2 out;
  if (c.width <= view.width) {
    out.x = view.x > c.x ? 1.0f : 0.0f;
  } else {
    out.x = (view.x - c.x) / (c.width - view.width);
  }
  if (c.height <= view.height) {
    out.y = view.y > c.y ? 1.0f : 0.0f;
  } else {
    out.y = (view.y - c.y) / (c.height - view.height);
  }
  return out;
}

void ScrollRect::SetNormalizedPosition(Vector2 p) {
  SetHorizontalNormalizedPosition(p.x);
  SetVerticalNormalizedPosition(p.y);
}

void ScrollRect::SetVerticalNormalizedPosition(float y) {
  RectTransform* c = content.get();
  if (!c) return;
  const Rect view = ViewBounds();
  const Rect b = ContentBounds();
  const float hidden = b.height - view.height;
  const float targetMin = view.y - y * hidden;
  c->anchoredPosition.y += targetMin - b.y;
}

void ScrollRect::SetHorizontalNormalizedPosition(float x) {
  RectTransform* c = content.get();
  if (!c) return;
  const Rect view = ViewBounds();
  const Rect b = ContentBounds();
  const float hidden = b.width - view.width;
  const float targetMin = view.x - x * hidden;
  c->anchoredPosition.x += targetMin - b.x;
}

Vector2 ScrollRect::ScreenToView(Vector2 screen) const {
  const auto local = UILayout::ScreenToLocal(viewRect(), screen);
  return local ? *local : Vector2{};
}

void ScrollRect::SetContentOffset(Vector2 position) {
  RectTransform* c = content.get();
  if (!c) return;
  if (!horizontal) position.x = c->anchoredPosition.x;
  if (!vertical) position.y = c->anchoredPosition.y;
  c->anchoredPosition = position;
}

void ScrollRect::OnPointerDown(PointerEventData&) {}

void ScrollRect::OnPointerDownInside(PointerEventData& e) {
  velocity = {};
  elasticVelocity_ = {};
  heldBy_ = e.pointerId;
}

void ScrollRect::OnBeginDrag(PointerEventData& e) {
  RectTransform* c = content.get();
  if (!c) return;
  dragging_ = true;
  velocity = {};
  pointerStart_ = ScreenToView(e.position);
  contentStart_ = c->anchoredPosition;
}

void ScrollRect::OnDrag(PointerEventData& e) {
  RectTransform* c = content.get();
  if (!c || !dragging_) return;
  const Vector2 pointer = ScreenToView(e.position);
  Vector2 position = contentStart_ + (pointer - pointerStart_);
  const Vector2 offset = CalculateOffset(position - c->anchoredPosition);
  position += offset;
  if (movementType == MovementType::Elastic) {
    const Rect view = ViewBounds();
    if (offset.x != 0) position.x -= RubberDelta(offset.x, view.width);
    if (offset.y != 0) position.y -= RubberDelta(offset.y, view.height);
  }
  SetContentOffset(position);
}

void ScrollRect::OnEndDrag(PointerEventData&) { dragging_ = false; }

void ScrollRect::OnScroll(PointerEventData& e) {
  RectTransform* c = content.get();
  if (!c || dragging_) return;
  Vector2 notches = e.scrollDelta;
  // A wheel that only turns up and down scrolls a sideways list sideways (down: right).
  if (horizontal && !vertical && notches.x == 0) notches = {-notches.y, 0};
  const Rect view = ViewBounds();
  const Rect bounds = ContentBounds();
  const bool canX = horizontal && notches.x != 0 && bounds.width > view.width;
  const bool canY = vertical && notches.y != 0 && bounds.height > view.height;
  if (!canX && !canY) return;
  e.used = true;
  // Turning away from the user shows what lies above: the content moves down.
  Vector2 position = c->anchoredPosition;
  if (canX) position.x += notches.x * -scrollSensitivity;
  if (canY) position.y += notches.y * -scrollSensitivity;
  if (movementType != MovementType::Unrestricted) position += CalculateOffset(position - c->anchoredPosition);
  velocity = {};
  SetContentOffset(position);
}

void ScrollRect::LateUpdate() {
  RectTransform* c = content.get();
  if (!c) return;
  const float dt = Time::unscaledDeltaTime();
  Vector2 offset = CalculateOffset({});
  // The bounds' rounding leaves a trace of an offset at rest, far below a pixel: no reason to move.
  for (int axis = 0; axis < 2; ++axis) {
    if (std::fabs(Axis(offset, axis)) < kRestTolerance) {
      SetAxis(offset, axis, 0);
      SetAxis(elasticVelocity_, axis, 0);
    }
  }
  if (heldBy_) {
    const EventSystem* events = EventSystem::current();
    if (dragging_ || !events || !events->IsPressed(*heldBy_)) heldBy_.reset();
  }
  if (!dragging_ && !heldBy_ && dt > 0 && (offset != Vector2{} || velocity != Vector2{})) {
    Vector2 position = c->anchoredPosition;
    for (int axis = 0; axis < 2; ++axis) {
      if ((axis == 0 && !horizontal) || (axis == 1 && !vertical)) continue;
      if (movementType == MovementType::Elastic && Axis(offset, axis) != 0) {
        float speed = Axis(elasticVelocity_, axis);
        const float p = Axis(position, axis);
        const float rest = p + Axis(offset, axis);
        float next = SmoothDamp(p, rest, speed, elasticity, dt);
        // The spring's tail ends on the edge, not a hair short of it (a pixel off once drawn).
        if (std::fabs(rest - next) < kRestTolerance) next = rest;
        SetAxis(position, axis, next);
        if (std::fabs(speed) < 1 || next == rest) speed = 0;
        SetAxis(elasticVelocity_, axis, speed);
        SetAxis(velocity, axis, 0);
      } else if (inertia) {
        float v = Axis(velocity, axis) * std::pow(decelerationRate, dt);
        if (std::fabs(v) < 1) v = 0;
        SetAxis(velocity, axis, v);
        SetAxis(position, axis, Axis(position, axis) + v * dt);
        SetAxis(elasticVelocity_, axis, 0);
      } else {
        SetAxis(velocity, axis, 0);
      }
    }
    if (movementType == MovementType::Clamped) {
      position += CalculateOffset(position - c->anchoredPosition);
    }
    SetContentOffset(position);
  }
  if (dragging_ && inertia && dt > 0 && hasPrev_) {
    const Vector2 now = (c->anchoredPosition - prevPosition_) / dt;
    velocity = Vector2::LerpUnclamped(velocity, now, std::min(1.0f, dt * 10));
  }
  if (!hasPrev_ || c->anchoredPosition != prevPosition_) {
    prevPosition_ = c->anchoredPosition;
    const bool first = !hasPrev_;
    hasPrev_ = true;
    if (!first) onValueChanged.Invoke(normalizedPosition());
  }
}

}  // namespace engine
