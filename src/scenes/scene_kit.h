// SPDX-License-Identifier: MIT
// The parts scene builders lay out with: placing an element on its parent, the game's scaled
// canvas, and the labels, shapes and buttons of its screens, on top of the engine's UiKit.
#pragma once

#include <string>

#include "engine/core/game_object.h"
#include "engine/ui/kit.h"
#include "ui/common_popup_window.h"

namespace kelvora::scene_kit {

// The engine's names a builder lays out with; `using namespace scene_kit;` brings them in too.
using engine::Color;
using engine::GameObject;
using engine::RectTransform;
using engine::TextAnchor;
using engine::Transform;
using engine::UiImage;
using engine::UiKit;
using engine::UiMetrics;
using engine::UiPalette;
using engine::UiType;
using engine::Vector2;

RectTransform& Rt(GameObject& go);

// Places `rt` on its parent's point `anchor` with its pivot there too, `position` away, `size` big.
RectTransform& Place(RectTransform& rt, Vector2 anchor, Vector2 position, Vector2 size);
// The same with the pivot in the middle of `rt`, whatever the anchor.
RectTransform& PlaceCentre(RectTransform& rt, Vector2 anchor, Vector2 position, Vector2 size);

// A root canvas scaled as every screen of the game is (match width, or height on wide screens),
// under `parent` when one is given.
engine::Canvas& ScaledCanvas(const std::string& name, int sortingOrder, Transform* parent = nullptr);

// A one-line label placed as Place does; a text longer than its box runs past it.
engine::Text& Label(const std::string& name, Transform* parent, const std::string& text, float size, Color color,
                    TextAnchor align, bool bold, Vector2 anchor, Vector2 position, Vector2 box);
// A label placed as Place does that wraps its text at the width of its box.
engine::Text& TextBox(const std::string& name, Transform* parent, const std::string& text, float size, Color color,
                      TextAnchor align, bool bold, Vector2 anchor, Vector2 position, Vector2 box);

// A flat coloured shape with round corners that lets taps through, placed as Place does.
engine::UiImage& Shape(const std::string& name, Transform* parent, Color color, float radius, Vector2 anchor,
                       Vector2 position, Vector2 size);

// A round button of `size` with a glyph in the middle.
engine::Button& IconButton(const std::string& name, Transform* parent, const std::string& glyph, Color fill,
                           Color glyphColor, Vector2 anchor, Vector2 position, float size);
// A flat pill button whose label is sized for its height.
engine::Button& PillButton(const std::string& name, Transform* parent, const std::string& text,
                           UiKit::ButtonKind kind, Vector2 anchor, Vector2 position, Vector2 size);
// The kit's button, placed as Place does.
engine::Button& PlacedButton(const std::string& name, Transform* parent, const std::string& label,
                             UiKit::ButtonKind kind, Vector2 anchor, Vector2 position, Vector2 size);
// A button filling a container of its own, 72 high and centred on `position` of `parent`: the
// container is what a dialog shows and hides.
engine::Button& ContainedButton(const std::string& name, Transform* parent, const std::string& label,
                                UiKit::ButtonKind kind, Vector2 position, float width, GameObject*& container);
// The round × in a window's top-right corner, in a container of its own (`container`).
engine::Button& CornerClose(RectTransform& window, GameObject*& container);

// The frame of a popup template: `root` fills its parent and carries the popup `T`, over an
// opaque backdrop that is also the button catching taps outside the window (`mask`) when
// `tapOutside`. The popup's window goes on top (PopupWindow).
template <class T>
struct PopupFrame {
  GameObject& root;
  T& popup;
  engine::UiImage& backdrop;
  engine::Button* mask;
};

template <class T>
PopupFrame<T> BuildPopupFrame(const std::string& name, Transform* parent, bool tapOutside) {
  GameObject& root = GameObject::CreateUI(name, parent);
  Rt(root).Stretch();
  T& popup = root.AddComponent<T>();
  engine::UiImage& backdrop =
      UiKit::CreateBackdrop(tapOutside ? "Mask" : "Backdrop", &root.transform(), UiPalette::backdrop.WithAlpha(1));
  engine::Button* mask = nullptr;
  if (tapOutside) {
    mask = &backdrop.gameObject().AddComponent<engine::Button>();
    mask->targetGraphic = nullptr;
  }
  return {root, popup, backdrop, mask};
}

// The window a popup slides in: a panel of `size` in the middle of `parent`.
RectTransform& PopupWindow(Transform* parent, Vector2 size);

// What a dialog of the common shape (title, body, OK and cancel in containers of their own, the
// corner close) hands to its component; `overlay` is optional.
struct DialogParts {
  RectTransform& window;
  engine::UiImage& backdrop;
  engine::Button* mask;
  engine::Text& title;
  engine::Text& body;
  engine::Button& ok;
  GameObject* okBox;
  engine::Button& cancel;
  GameObject* cancelBox;
  engine::Button& close;
  GameObject* closeBox;
  GameObject* overlay = nullptr;
};
void WireDialog(CommonPopupWindow& popup, const DialogParts& parts);

}  // namespace kelvora::scene_kit
