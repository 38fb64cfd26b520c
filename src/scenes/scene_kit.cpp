// SPDX-License-Identifier: MIT
#include "scenes/scene_kit.h"

#include <algorithm>

#include "ui/canvas_scale_match_modifier.h"

namespace kelvora::scene_kit {

// The cast is unchecked, so pass only objects that have a RectTransform, such as those made with
// GameObject::CreateUI.
RectTransform& Rt(GameObject& go) { return static_cast<RectTransform&>(go.transform()); }

// With both anchors on one point the parent's size adds nothing, so sizeDelta is the real size.
// For example, anchor {1, 0.5}, position {-20, 0} and size {100, 40} put the right edge 20 units
// inside the parent's right edge, halfway up. Returns `rt` so that calls can be chained.
RectTransform& Place(RectTransform& rt, Vector2 anchor, Vector2 position, Vector2 size) {
  rt.anchorMin = rt.anchorMax = rt.pivot = anchor;
  rt.anchoredPosition = position;
  rt.sizeDelta = size;
  return rt;
}

RectTransform& PlaceCentre(RectTransform& rt, Vector2 anchor, Vector2 position, Vector2 size) {
  Place(rt, anchor, position, size);
  // Must come after Place, which sets the pivot to the anchor. With anchor {0, 1}, position {100,
  // -50} and a width of 80, the box runs from 60 to 140 across; Place alone would give 100 to 180.
  rt.pivot = {0.5f, 0.5f};
  return rt;
}

// Each canvas gets a scale modifier of its own, so screens, panels and popups on separate canvases
// follow the same scaling rule.
engine::Canvas& ScaledCanvas(const std::string& name, int sortingOrder, Transform* parent) {
  engine::Canvas& canvas = UiKit::CreateCanvas(name, sortingOrder, CanvasScaleMatchModifier::ReferenceResolution);
  canvas.gameObject().AddComponent<CanvasScaleMatchModifier>();
  if (parent) canvas.transform().SetParent(parent, false);
  return canvas;
}

// Leaves the overflow mode as CreateLabel sets it; Label builds on this and changes only that.
engine::Text& TextBox(const std::string& name, Transform* parent, const std::string& text, float size, Color color,
                      TextAnchor align, bool bold, Vector2 anchor, Vector2 position, Vector2 box) {
  engine::Text& t = UiKit::CreateLabel(name, parent, text, size, color, align,
                                       bold ? engine::FontStyle::Bold : engine::FontStyle::Normal);
  Place(t.rectTransform(), anchor, position, box);
  return t;
}

engine::Text& Label(const std::string& name, Transform* parent, const std::string& text, float size, Color color,
                    TextAnchor align, bool bold, Vector2 anchor, Vector2 position, Vector2 box) {
  engine::Text& t = TextBox(name, parent, text, size, color, align, bold, anchor, position, box);
  t.horizontalOverflow = engine::HorizontalWrapMode::Overflow;
  return t;
}

// A radius of half the shorter side gives a circle or a pill. Taps are off so that decoration
// doesn't block what lies under it; a caller that needs them turns raycastTarget back on, as
// IconButton does.
UiImage& Shape(const std::string& name, Transform* parent, Color color, float radius, Vector2 anchor,
               Vector2 position, Vector2 size) {
  RectTransform& rt = UiKit::CreateRect(name, parent);
  Place(rt, anchor, position, size);
  UiImage& img = rt.gameObject().AddComponent<UiImage>();
  img.color = color;
  img.cornerRadius = radius;
  img.raycastTarget = false;
  return img;
}

engine::Button& IconButton(const std::string& name, Transform* parent, const std::string& glyph, Color fill,
                           Color glyphColor, Vector2 anchor, Vector2 position, float size) {
  UiImage& img = Shape(name, parent, fill, size / 2, anchor, position, {size, size});
  // Shape turned taps off; without this line the button would never be hit.
  img.raycastTarget = true;
  img.outlineWidth = 1.5f;
  img.outlineColor = Color(1, 1, 1, 0.10f);
  engine::Button& b = img.gameObject().AddComponent<engine::Button>();
  b.targetGraphic = &img;
  engine::Text& t = UiKit::CreateLabel("Glyph", &img.transform(), glyph, UiType::heading, glyphColor,
                                       TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  // Keeps a glyph wider than the small button on one line.
  t.horizontalOverflow = engine::HorizontalWrapMode::Overflow;
  return b;
}

engine::Button& PlacedButton(const std::string& name, Transform* parent, const std::string& label,
                             UiKit::ButtonKind kind, Vector2 anchor, Vector2 position, Vector2 size) {
  engine::Button& b = UiKit::CreateButton(name, parent, label, kind);
  Place(Rt(b.gameObject()), anchor, position, size);
  return b;
}

engine::Button& PillButton(const std::string& name, Transform* parent, const std::string& text,
                           UiKit::ButtonKind kind, Vector2 anchor, Vector2 position, Vector2 size) {
  engine::Button& b = PlacedButton(name, parent, text, kind, anchor, position, size);
  // Used without a check: the kit's button must carry its image on the same object.
  auto& img = *b.gameObject().GetComponent<UiImage>();
  img.cornerRadius = size.y / 2;
  // Flat: a blurred glow under every button of every visible row is a large share of a
  // software-drawn scrolling frame.
  img.shadowBlur = 0;
  // The label is taken to be the button's first child. With no children, or no Text on the first
  // one, the font size stays as the kit set it.
  if (auto* label = b.gameObject().transform().children().empty()
                        ? nullptr
                        : b.gameObject().transform().children().front()->gameObject().GetComponent<engine::Text>()) {
    // The text takes 42% of the height, up to two below the heading size: a button 60 high asks
    // for 25.2 and one 40 high for 16.8.
    label->fontSize = std::min(UiType::heading - 2, size.y * 0.42f);
  }
  return b;
}

// The button stretches over its box, so moving, resizing or hiding the box does the same to the
// button. `container` is an output: whatever the caller had in it is replaced.
engine::Button& ContainedButton(const std::string& name, Transform* parent, const std::string& label,
                                UiKit::ButtonKind kind, Vector2 position, float width, GameObject*& container) {
  RectTransform& box = UiKit::CreateRect(name + "Container", parent, {0.5f, 0.5f}, position, {width, 72});
  container = &box.gameObject();
  engine::Button& button = UiKit::CreateButton(name, &box, label, kind);
  Rt(button.gameObject()).Stretch();
  return button;
}

// Built by hand rather than with CreateButton to get the round look: a radius of 26 on a 52 x 52
// box is a circle. `container` is set to the box, which hides the button along with it.
engine::Button& CornerClose(RectTransform& window, GameObject*& container) {
  RectTransform& box = UiKit::CreateRect("CloseButtonContainer", &window, {1, 1}, {-20, -20}, {52, 52});
  container = &box.gameObject();
  // CreateUI gives the object the RectTransform that the cast in Rt relies on.
  GameObject& go = GameObject::CreateUI("CloseButton", &box);
  Rt(go).Stretch();
  auto& img = go.AddComponent<UiImage>();
  img.color = UiPalette::surfaceRaised;
  img.cornerRadius = 26;
  img.outlineWidth = 1.5f;
  img.outlineColor = Color(1, 1, 1, 0.12f);
  auto& button = go.AddComponent<engine::Button>();
  button.targetGraphic = &img;
  UiKit::CreateLabel("Text", &go.transform(), "×", UiType::heading, UiPalette::textSecondary, TextAnchor::MiddleCenter,
                     engine::FontStyle::Bold);
  return button;
}

// Sets only the size and leaves the window where CreatePanel puts it.
RectTransform& PopupWindow(Transform* parent, Vector2 size) {
  RectTransform& window =
      UiKit::CreatePanel("Window", parent, UiPalette::surface, UiMetrics::panelRadius).rectTransform();
  window.sizeDelta = size;
  return window;
}

// Stores the addresses of the elements themselves, not of `parts`, so `parts` can be a temporary,
// but the elements must live as long as the popup uses them. The popup doesn't take ownership.
void WireDialog(CommonPopupWindow& popup, const DialogParts& parts) {
  popup.windowTransform = &parts.window;
  popup.windowBackImage = &parts.backdrop;
  popup.titleText = &parts.title;
  popup.bodyText = &parts.body;
  // May be null, which is the default in DialogParts.
  popup.overlayBg = parts.overlay;
  popup.okButtonContainer = parts.okBox;
  popup.cancelButtonContainer = parts.cancelBox;
  popup.xCloseButtonContainer = parts.closeBox;
  popup.okButton = &parts.ok;
  popup.cancelButton = &parts.cancel;
  popup.xCloseButton = &parts.close;
  // Null when BuildPopupFrame was called without tapOutside; the backdrop then has no button.
  popup.mask = parts.mask;
}

}  // namespace kelvora::scene_kit
