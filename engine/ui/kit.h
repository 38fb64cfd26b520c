// SPDX-License-Identifier: MIT
// UiKit: builders for interface objects in the toolkit's style (style.h) —
// canvas, panels, labels, buttons, toggles, sliders, input fields, scroll
// views and the recycling list — so screens and templates stay consistent.
// Each returns the main component; its object is a child of `parent`.
#pragma once

#include <string>

#include "engine/core/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/recycling_list.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/style.h"
#include "engine/ui/text.h"

namespace engine {

class UiKit {
 public:
  enum class ButtonKind { Primary, Secondary, Ghost };

  // A root canvas scaled from the 640 x 1137.8 reference, matching width.
  static Canvas& CreateCanvas(const std::string& name, int sortingOrder = 0,
                              Vector2 referenceResolution = {640, 1137.7778f}, float matchWidthOrHeight = 0);
  // An empty element placed by anchors: centred on `anchor` of its parent at `position`, `size` big.
  static RectTransform& CreateRect(const std::string& name, Transform* parent, Vector2 anchor = {0.5f, 0.5f},
                                   Vector2 position = {}, Vector2 size = {100, 100});
  // An element filling its parent (with insets).
  static RectTransform& CreateStretched(const std::string& name, Transform* parent, float inset = 0);
  // A rounded panel with a soft shadow.
  static UiImage& CreatePanel(const std::string& name, Transform* parent, Color color = UiPalette::surface,
                            float radius = UiMetrics::panelRadius, bool shadow = true);
  static Text& CreateLabel(const std::string& name, Transform* parent, const std::string& text,
                           float size = UiType::body, Color color = UiPalette::textPrimary,
                           TextAnchor alignment = TextAnchor::MiddleLeft, FontStyle style = FontStyle::Normal);
  // A pill button with a centred bold label (its first Text child).
  static Button& CreateButton(const std::string& name, Transform* parent, const std::string& label,
                              ButtonKind kind = ButtonKind::Primary);
  // A switch: track, knob and label to its left.
  static Toggle& CreateToggle(const std::string& name, Transform* parent, const std::string& label, bool on);
  static Slider& CreateSlider(const std::string& name, Transform* parent, float value = 0.5f);
  static InputField& CreateInputField(const std::string& name, Transform* parent, const std::string& placeholder);
  // Viewport with a mask, and a content element to fill (scroll.content).
  static ScrollRect& CreateScrollView(const std::string& name, Transform* parent);
  static RecyclingList& CreateRecyclingList(const std::string& name, Transform* parent);
  // A full-screen dimming image that takes taps (behind popups).
  static UiImage& CreateBackdrop(const std::string& name, Transform* parent, Color color = UiPalette::backdrop);
};

}  // namespace engine
