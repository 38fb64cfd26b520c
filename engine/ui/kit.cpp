// SPDX-License-Identifier: MIT
#include "engine/ui/kit.h"

namespace engine {

namespace {

RectTransform& Rt(GameObject& go) { return static_cast<RectTransform&>(go.transform()); }

}  // namespace

Canvas& UiKit::CreateCanvas(const std::string& name, int sortingOrder, Vector2 referenceResolution,
                            float matchWidthOrHeight) {
  GameObject& go = GameObject::CreateUI(name);
  auto& scaler = go.AddComponent<CanvasScaler>();
  scaler.referenceResolution = referenceResolution;
  scaler.matchWidthOrHeight = matchWidthOrHeight;
  auto& canvas = go.AddComponent<Canvas>();
  canvas.sortingOrder = sortingOrder;
  return canvas;
}

RectTransform& UiKit::CreateRect(const std::string& name, Transform* parent, Vector2 anchor, Vector2 position,
                                 Vector2 size) {
  RectTransform& rt = Rt(GameObject::CreateUI(name, parent));
  rt.anchorMin = rt.anchorMax = anchor;
  rt.pivot = anchor;
  rt.anchoredPosition = position;
  rt.sizeDelta = size;
  return rt;
}

RectTransform& UiKit::CreateStretched(const std::string& name, Transform* parent, float inset) {
  RectTransform& rt = Rt(GameObject::CreateUI(name, parent));
  rt.Stretch(inset, inset, inset, inset);
  return rt;
}

UiImage& UiKit::CreatePanel(const std::string& name, Transform* parent, Color color, float radius, bool shadow) {
  GameObject& go = GameObject::CreateUI(name, parent);
  auto& img = go.AddComponent<UiImage>();
  img.color = color;
  img.cornerRadius = radius;
  if (shadow) {
    img.shadowBlur = UiMetrics::shadowBlur;
    img.shadowOffset = {0, UiMetrics::shadowOffsetY};
    img.shadowColor = UiPalette::shadow;
  }
  img.outlineWidth = 1.5f;
  img.outlineColor = Color(1, 1, 1, 0.07f);
  return img;
}

Text& UiKit::CreateLabel(const std::string& name, Transform* parent, const std::string& text, float size,
                         Color color, TextAnchor alignment, FontStyle style) {
  GameObject& go = GameObject::CreateUI(name, parent);
  auto& t = go.AddComponent<Text>();
  t.text = text;
  t.fontSize = size;
  t.color = color;
  t.alignment = alignment;
  t.fontStyle = style;
  Rt(go).Stretch();
  return t;
}

Button& UiKit::CreateButton(const std::string& name, Transform* parent, const std::string& label,
                            ButtonKind kind) {
  GameObject& go = GameObject::CreateUI(name, parent);
  Rt(go).sizeDelta = {240, UiMetrics::buttonHeight};
  auto& img = go.AddComponent<UiImage>();
  img.cornerRadius = UiMetrics::buttonHeight / 2;
  Color textColor = UiPalette::textPrimary;
  switch (kind) {
    case ButtonKind::Primary:
      img.color = UiPalette::accent;
      img.shadowBlur = 16;
      img.shadowOffset = {0, -6};
      img.shadowColor = Color(0.9f, 0.35f, 0.05f, 0.35f);
      textColor = UiPalette::textOnAccent;
      break;
    case ButtonKind::Secondary:
      img.color = UiPalette::surfaceRaised;
      img.outlineWidth = 1.5f;
      img.outlineColor = Color(1, 1, 1, 0.12f);
      break;
    case ButtonKind::Ghost:
      img.color = Color(1, 1, 1, 0.0f);
      img.outlineWidth = 2;
      img.outlineColor = UiPalette::accentDim;
      textColor = UiPalette::accent;
      break;
  }
  auto& button = go.AddComponent<Button>();
  button.targetGraphic = &img;
  CreateLabel("Text", &go.transform(), label, UiType::heading - 2, textColor, TextAnchor::MiddleCenter,
              FontStyle::Bold);
  return button;
}

Toggle& UiKit::CreateToggle(const std::string& name, Transform* parent, const std::string& label, bool on) {
  GameObject& go = GameObject::CreateUI(name, parent);
  Rt(go).sizeDelta = {300, 56};
  // The whole row takes the tap.
  auto& hit = go.AddComponent<UiImage>();
  hit.color = Color::clear();
  auto& toggle = go.AddComponent<Toggle>();
  toggle.targetGraphic = nullptr;
  auto& text = CreateLabel("Label", &go.transform(), label, UiType::body, UiPalette::textPrimary);
  text.rectTransform().Stretch(0, 0, 96, 0);

  RectTransform& track = CreateRect("Track", &go.transform(), {1, 0.5f}, {0, 0}, {84, 44});
  auto& trackImg = track.gameObject().AddComponent<UiImage>();
  trackImg.color = UiPalette::surfaceSunken;
  trackImg.cornerRadius = 22;
  trackImg.outlineWidth = 1.5f;
  trackImg.outlineColor = Color(1, 1, 1, 0.12f);
  RectTransform& fill = CreateStretched("On", &track);
  auto& fillImg = fill.gameObject().AddComponent<UiImage>();
  fillImg.color = UiPalette::accent;
  fillImg.cornerRadius = 22;
  fillImg.raycastTarget = false;
  RectTransform& knob = CreateRect("Knob", &track, {0, 0.5f}, {4, 0}, {36, 36});
  knob.pivot = {0, 0.5f};
  auto& knobImg = knob.gameObject().AddComponent<UiImage>();
  knobImg.color = UiPalette::textPrimary;
  knobImg.cornerRadius = 18;
  knobImg.shadowBlur = 6;
  knobImg.shadowOffset = {0, -2};
  knobImg.shadowColor = Color(0, 0, 0, 0.4f);
  knobImg.raycastTarget = false;
  toggle.targetGraphic = &trackImg;
  toggle.graphic = &fillImg;
  Ref<RectTransform> knobRef(&knob);
  auto place = [knobRef](bool isOn) {
    if (RectTransform* k = knobRef.get()) k->anchoredPosition.x = isOn ? 84 - 36 - 4 : 4;
  };
  toggle.SetIsOn(on, false);
  place(on);
  toggle.onValueChanged.AddListener(place);
  return toggle;
}

Slider& UiKit::CreateSlider(const std::string& name, Transform* parent, float value) {
  GameObject& go = GameObject::CreateUI(name, parent);
  Rt(go).sizeDelta = {300, 44};
  auto& hit = go.AddComponent<UiImage>();
  hit.color = Color::clear();
  RectTransform& track = CreateRect("Track", &go.transform(), {0.5f, 0.5f}, {}, {0, 10});
  track.anchorMin = {0, 0.5f};
  track.anchorMax = {1, 0.5f};
  auto& trackImg = track.gameObject().AddComponent<UiImage>();
  trackImg.color = UiPalette::surfaceSunken;
  trackImg.cornerRadius = 5;
  trackImg.raycastTarget = false;
  RectTransform& fillArea = CreateStretched("Fill Area", &go.transform());
  fillArea.Stretch(0, 17, 0, 17);
  RectTransform& fill = CreateRect("Fill", &fillArea);
  fill.sizeDelta = {0, 0};
  auto& fillImg = fill.gameObject().AddComponent<UiImage>();
  fillImg.color = UiPalette::accent;
  fillImg.cornerRadius = 5;
  fillImg.raycastTarget = false;
  RectTransform& handleArea = CreateStretched("Handle Slide Area", &go.transform());
  RectTransform& handle = CreateRect("Handle", &handleArea);
  handle.sizeDelta = {34, 0};
  auto& handleImg = handle.gameObject().AddComponent<UiImage>();
  handleImg.color = UiPalette::textPrimary;
  handleImg.cornerRadius = 17;
  handleImg.shadowBlur = 8;
  handleImg.shadowOffset = {0, -3};
  handleImg.shadowColor = Color(0, 0, 0, 0.45f);
  handleImg.raycastTarget = false;
  // The handle is as tall as the slider: a square knob of the track's height.
  handle.sizeDelta = {34, -10};
  auto& slider = go.AddComponent<Slider>();
  slider.fillRect = &fill;
  slider.handleRect = &handle;
  slider.targetGraphic = &handleImg;
  slider.SetValue(value, false);
  slider.LateUpdate();
  return slider;
}

InputField& UiKit::CreateInputField(const std::string& name, Transform* parent, const std::string& placeholder) {
  GameObject& go = GameObject::CreateUI(name, parent);
  Rt(go).sizeDelta = {400, 64};
  auto& bg = go.AddComponent<UiImage>();
  bg.color = UiPalette::surfaceSunken;
  bg.cornerRadius = UiMetrics::controlRadius;
  bg.outlineWidth = 1.5f;
  bg.outlineColor = Color(1, 1, 1, 0.12f);
  auto& field = go.AddComponent<InputField>();
  field.targetGraphic = &bg;
  field.pressedColor = Color(1.1f, 1.1f, 1.15f, 1);
  auto& hint = CreateLabel("Placeholder", &go.transform(), placeholder, UiType::body, UiPalette::textMuted);
  hint.rectTransform().Stretch(22, 0, 22, 0);
  auto& text = CreateLabel("Text", &go.transform(), "", UiType::body, UiPalette::textPrimary);
  text.rectTransform().Stretch(22, 0, 22, 0);
  text.horizontalOverflow = HorizontalWrapMode::Overflow;
  RectTransform& caret = CreateRect("Caret", &text.transform(), {0, 0.5f}, {0, 0}, {3, 30});
  caret.pivot = {0, 0.5f};
  auto& caretImg = caret.gameObject().AddComponent<UiImage>();
  caretImg.color = UiPalette::accent;
  caretImg.raycastTarget = false;
  caretImg.SetEnabled(false);
  field.textComponent = &text;
  field.placeholder = &hint;
  field.caret = &caretImg;
  return field;
}

ScrollRect& UiKit::CreateScrollView(const std::string& name, Transform* parent) {
  GameObject& go = GameObject::CreateUI(name, parent);
  // Transparent, but it takes the drags that start between cells.
  auto& hit = go.AddComponent<UiImage>();
  hit.color = Color::clear();
  go.AddComponent<Mask>();
  auto& scroll = go.AddComponent<ScrollRect>();
  RectTransform& content = CreateRect("Content", &go.transform(), {0.5f, 1}, {}, {0, 0});
  content.anchorMin = {0, 1};
  content.anchorMax = {1, 1};
  scroll.content = &content;
  return scroll;
}

RecyclingList& UiKit::CreateRecyclingList(const std::string& name, Transform* parent) {
  ScrollRect& scroll = CreateScrollView(name, parent);
  return scroll.gameObject().AddComponent<RecyclingList>();
}

UiImage& UiKit::CreateBackdrop(const std::string& name, Transform* parent, Color color) {
  GameObject& go = GameObject::CreateUI(name, parent);
  Rt(go).Stretch();
  auto& img = go.AddComponent<UiImage>();
  img.color = color;
  return img;
}

}  // namespace engine
