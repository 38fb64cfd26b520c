// SPDX-License-Identifier: MIT
// Layout maths of interface elements: a RectTransform's rectangle inside its
// parent's, in canvas units, and the 2D transforms from an element's own
// space to the canvas and to screen pixels (bottom-left origin, y up).
//
// An element's own space has its pivot at the origin; its rectangle is
// (-size * pivot, size). The root of a hierarchy is its Canvas (or, without
// one, a canvas-less root the size of the screen at scale 1).
#pragma once

#include <optional>

#include "engine/core/math.h"
#include "engine/core/transform.h"
#include "engine/render/painter.h"

namespace engine {

class Canvas;

// x' = a x + c y + tx, y' = b x + d y + ty.
struct Affine2D {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static Affine2D Translation(Vector2 t) { return {1, 0, 0, 1, t.x, t.y}; }
  static Affine2D Scale(float s) { return {s, 0, 0, s, 0, 0}; }
  // Scale first, then rotation (degrees, counter-clockwise), then translation.
  static Affine2D TRS(Vector2 translation, float degrees, Vector2 scale);

  Vector2 Apply(Vector2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  Affine2D operator*(const Affine2D& o) const;  // this after o
  std::optional<Affine2D> Inverse() const;
  bool axisAligned() const { return b == 0 && c == 0; }
  // How many output units one local unit becomes (the larger axis scale).
  float maxScale() const;
};

// The rectangle spanned by the transformed corners of `local`, as axis-aligned bounds.
Rect TransformBounds(const Affine2D& m, const Rect& local);

class UILayout {
 public:
  // The element's size for a parent of `parentSize`.
  static Vector2 SizeIn(const RectTransform& rt, Vector2 parentSize);
  // Its own rectangle (pivot at the origin).
  static Rect LocalRectIn(const RectTransform& rt, Vector2 parentSize);
  // Where its pivot lies in the parent's own space.
  static Vector2 PivotIn(const RectTransform& rt, const Rect& parentRect);
  // From its own space to the parent's.
  static Affine2D LocalToParent(const RectTransform& rt, const Rect& parentRect);

  // Walking up to the canvas. An element under a non-interface transform is
  // laid out as if that transform were a screen-sized root.
  static Rect GetLocalRect(const RectTransform& rt);
  static Vector2 GetSize(const RectTransform& rt) {
    const Rect r = GetLocalRect(rt);
    return {r.width, r.height};
  }
  // Own space to screen pixels.
  static Affine2D LocalToScreen(const RectTransform& rt);
  // Axis-aligned bounds of the element on screen, in pixels.
  static Rect GetScreenRect(const RectTransform& rt);
  // A screen point in the element's own space; none when the element is
  // scaled to nothing.
  static std::optional<Vector2> ScreenToLocal(const RectTransform& rt, Vector2 screenPoint);
  // The canvas this element is drawn by (the nearest Canvas at or above it), or null.
  static Canvas* FindCanvas(const Transform& t);
};

}  // namespace engine
