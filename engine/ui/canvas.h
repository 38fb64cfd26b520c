// SPDX-License-Identifier: MIT
// Canvas: the root of an interface hierarchy. It lays its elements out in
// canvas units, scales them to pixels with its CanvasScaler and draws them as
// a Renderer overlay of its sorting order (children in sibling order, later
// siblings on top). CanvasGroup fades and blocks whole subtrees; Mask clips
// its children to its rectangle.
#pragma once

#include <optional>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/render/painter.h"
#include "engine/ui/layout.h"

namespace engine {

class Graphic;

// How canvas units become pixels.
class CanvasScaler final : public Component {
 public:
  enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };
  ScaleMode uiScaleMode = ScaleMode::ScaleWithScreenSize;
  // ScaleWithScreenSize: the canvas is this size in canvas units when the
  // screen has this size, and scales with the screen's width (match 0), its
  // height (match 1) or a logarithmic mix in between.
  Vector2 referenceResolution{640, 1137.7778f};
  float matchWidthOrHeight = 0;
  // ConstantPixelSize: pixels per canvas unit.
  float scaleFactor = 1;

  // Pixels per canvas unit on a screen of `screen` pixels.
  float ScaleFactorFor(Vector2 screen) const;
};

// Opacity and input of a subtree: alphas multiply down the tree; a group that
// does not block raycasts lets taps through everything under it; one that is
// not interactable makes the widgets under it ignore input.
class CanvasGroup final : public Component {
 public:
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
};

// Clips the children (not the mask's own graphic) to the mask's rectangle
// on screen (its bounds when rotated).
class Mask final : public Component {
 public:
  bool showMaskGraphic = true;
};

// One graphic as laid out for this frame.
struct UiDrawItem {
  Graphic* graphic = nullptr;
  Rect rect;          // own space, canvas units
  Affine2D toScreen;  // own space to pixels
  float alpha = 1;
  std::optional<Rect> clip;  // pixels
  bool raycast = false;      // raycastTarget and no group blocks it
  bool visible = true;       // false for the graphic of a Mask that hides it
};

class Canvas final : public Component {
 public:
  // Higher orders draw above lower ones and take taps first. Overlay order
  // is 1000 + sortingOrder, above the world and world-space overlays.
  int sortingOrder = 0;
  static constexpr int kOverlayBase = 1000;

  // Pixels per canvas unit.
  float scaleFactor() const;
  // The canvas in canvas units (the screen divided by the scale factor).
  Vector2 size() const;
  // The screen in pixels (the renderer's output size).
  static Vector2 screenSize();
  // The canvas's own rectangle (centred on its pivot) and its transform to pixels.
  Rect rootRect() const;
  Affine2D rootToScreen() const;

  // Lays out every active element and returns the graphics in draw order.
  const std::vector<UiDrawItem>& BuildDrawList();
  const std::vector<UiDrawItem>& drawList() const { return items_; }
  // The top-most raycast target at a screen point, from the last draw list.
  const UiDrawItem* Raycast(Vector2 screenPoint) const;
  // Lays out and paints; called by the renderer's overlay.
  void Draw(Painter& painter);

  // Graphics drawn in the last Draw (after culling).
  int lastDrawnCount() const { return lastDrawn_; }

  void OnEnable() override;
  void OnDisable() override;
  // Notices a changed sortingOrder.
  void LateUpdate() override;

 private:
  void Visit(Transform& t, const Rect& parentRect, const Affine2D& parentToScreen, float alpha,
             std::optional<Rect> clip, bool raycast);
  std::vector<UiDrawItem> items_;
  int overlayId_ = 0;
  int registeredOrder_ = 0;
  int lastDrawn_ = 0;
};

}  // namespace engine
