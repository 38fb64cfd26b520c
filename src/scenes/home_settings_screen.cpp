// SPDX-License-Identifier: MIT
#include "scenes/home_settings_screen.h"

#include <cmath>
#include <string>

#include "core/game_config.h"
#include "engine/app/application.h"
#include "engine/ui/kit.h"
#include "scenes/scene_kit.h"

namespace kelvora {

namespace {

using namespace scene_kit;


// One line of the panel, left-aligned in a 500-wide column.
engine::Text& Line(const std::string& name, engine::Transform* parent, const std::string& text, float y,
                   float size = UiType::body, Color color = UiPalette::textPrimary) {
  // The y is measured from the parent's centre, upwards, so rows further down the card have
  // smaller values.
  return TextBox(name, parent, text, size, color, TextAnchor::MiddleLeft, false, {0.5f, 0.5f}, {-10, y}, {500, 44});
}

// Fixes the height at 48 and anchors to the parent's centre, so callers give just a centre offset
// and a width.
engine::Button& SmallButton(const std::string& name, engine::Transform* parent, const std::string& label,
                            Vector2 position, float width, UiKit::ButtonKind kind = UiKit::ButtonKind::Secondary) {
  return PlacedButton(name, parent, label, kind, {0.5f, 0.5f}, position, {width, 48});
}

}  // namespace

// Builds the gear under the header and the screen under the canvas. HomeSettings sits on a root
// that is not hidden here; the panel below it is what starts hidden. The gear is outside that root
// and reaches the component through a Ref, as do the other controls.
HomeSettings& BuildHomeSettings(engine::Transform& header, Vector2 gearPosition, engine::Transform& canvas) {
  engine::GameObject& root = UiKit::CreateStretched("Settings", &canvas).gameObject();
  auto& settings = root.AddComponent<HomeSettings>();
  // The source belongs to the root and not to the panel, so hiding the panel does not deactivate
  // it.
  settings.clicks = &root.AddComponent<engine::AudioSource>();
  engine::Ref<HomeSettings> ref(&settings);

  // The gear: a round button with a ring of teeth and a hole.
  engine::Button& gear = UiKit::CreateButton("SettingsButton", &header, "", UiKit::ButtonKind::Ghost);
  Place(Rt(gear.gameObject()), {1, 0.5f}, gearPosition, {52, 52});
  // Eight teeth at 45-degree steps, centred 15 from the middle: for i = 1 that is about (10.6,
  // 10.6). The one at i = 0 spans 10.5 to 19.5, and the wheel of radius 13 drawn afterwards covers
  // its inner end.
  for (int i = 0; i < 8; ++i) {
    const float a = static_cast<float>(i) * 3.14159265f / 4;
    auto& tooth = UiKit::CreatePanel("Tooth", &gear.transform(), UiPalette::textSecondary, 2, false);
    Place(tooth.rectTransform(), {0.5f, 0.5f}, {15 * std::cos(a), 15 * std::sin(a)}, {9, 9});
    // The decorations take no pointer hits, leaving the press to the button beneath them.
    tooth.raycastTarget = false;
  }
  auto& wheel = UiKit::CreatePanel("Wheel", &gear.transform(), UiPalette::textSecondary, 13, false);
  Place(wheel.rectTransform(), {0.5f, 0.5f}, {0, 0}, {26, 26});
  wheel.raycastTarget = false;
  // The hole is not cut out but painted in the background's top colour, so it must be changed
  // along with whatever lies behind the gear.
  auto& hole = UiKit::CreatePanel("Hole", &wheel.transform(), UiPalette::backgroundTop, 5, false);
  Place(hole.rectTransform(), {0.5f, 0.5f}, {0, 0}, {10, 10});
  hole.raycastTarget = false;
  gear.onClick.AddListener([ref] {
    if (ref) ref->Open();
  });

  // The screen: a card over a backdrop.
  engine::GameObject& panel = UiKit::CreateStretched("SettingsPanel", &root.transform()).gameObject();
  // Created before the card, so it lies behind it.
  auto& backdrop = UiKit::CreateBackdrop("SettingsBackdrop", &panel.transform());
  (void)backdrop;
  auto& card = UiKit::CreatePanel("SettingsCard", &panel.transform(), UiPalette::surface, 28);
  Place(card.rectTransform(), {0.5f, 0.5f}, {0, 0}, {560, 760});
  engine::Transform* c = &card.transform();
  // The language is chosen once, while building. No reference to this label goes to HomeSettings,
  // so a caption like this keeps its wording until the screen is built again.
  engine::Text& title = UiKit::CreateLabel("SettingsTitle", c, LocalisedText("Settings", "Cài đặt"), UiType::title,
                                           UiPalette::textPrimary, TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  Place(title.rectTransform(), {0.5f, 0.5f}, {0, 330}, {500, 60});

  Line("MusicLabel", c, LocalisedText("Music volume", "Âm lượng nhạc"), 250);
  // No starting value is set here; the slider is passed to HomeSettings below. The listener is
  // attached already, so a value changed later through the slider can come back as a
  // SetMusicVolume call.
  engine::Slider& music = UiKit::CreateSlider("MusicVolume", c);
  Place(Rt(music.gameObject()), {0.5f, 0.5f}, {0, 205}, {480, 40});
  music.onValueChanged.AddListener([ref](float v) {
    if (ref) ref->SetMusicVolume(v);
  });
  Line("EffectsLabel", c, LocalisedText("Effects volume", "Âm lượng hiệu ứng"), 150);
  engine::Slider& effects = UiKit::CreateSlider("EffectsVolume", c);
  Place(Rt(effects.gameObject()), {0.5f, 0.5f}, {0, 105}, {480, 40});
  effects.onValueChanged.AddListener([ref](float v) {
    if (ref) ref->SetEffectsVolume(v);
  });

  Line("LanguageLabel", c, LocalisedText("Language", "Ngôn ngữ"), 40);
  // Created without a caption. Its text child is looked up near the end and stored as
  // languageText, so the label can follow the current language.
  engine::Button& language = SmallButton("LanguageButton", c, "", {150, 40}, 200);
  language.onClick.AddListener([ref] {
    if (ref) ref->ToggleLanguage();
  });

  Line("OffsetLabel", c, LocalisedText("Audio offset", "Độ lệch âm thanh"), -40);
  engine::Button& minus = SmallButton("OffsetMinus", c, "-", {70, -40}, 60);
  minus.onClick.AddListener([ref] {
    // Minus and plus use the same constant with opposite signs, which keeps the two steps equal in
    // size.
    if (ref) ref->StepOffset(-HomeSettings::kOffsetStepMs);
  });
  // The text is a placeholder until offsetText is written. The row fits edge to edge: minus covers
  // 40 to 100, the value 100 to 200 and plus 200 to 260, inside the card's half width of 280.
  engine::Text& offset = UiKit::CreateLabel("OffsetValue", c, "+0 ms", UiType::body, UiPalette::textPrimary,
                                            TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  Place(offset.rectTransform(), {0.5f, 0.5f}, {150, -40}, {100, 44});
  engine::Button& plus = SmallButton("OffsetPlus", c, "+", {230, -40}, 60);
  plus.onClick.AddListener([ref] {
    if (ref) ref->StepOffset(HomeSettings::kOffsetStepMs);
  });
  engine::Button& calibrate = SmallButton("CalibrateButton", c, LocalisedText("Calibrate", "Hiệu chỉnh"), {0, -110}, 480,
                                          UiKit::ButtonKind::Primary);
  calibrate.onClick.AddListener([ref] {
    if (ref) ref->StartCalibration();
  });
  Line("OffsetHint", c, LocalisedText("Raise it if the balls land before the beat you hear", "Tăng lên nếu bóng rơi trước nhịp bạn nghe"),
       -165, UiType::caption, UiPalette::textSecondary);

  engine::Text& about = UiKit::CreateLabel("About", c, "Kelvora " + engine::Application::version(), UiType::caption,
                                           UiPalette::textMuted, TextAnchor::MiddleCenter);
  Place(about.rectTransform(), {0.5f, 0.5f}, {0, -250}, {500, 36});
  engine::Button& close = SmallButton("CloseButton", c, LocalisedText("Close", "Đóng"), {0, -320}, 300);
  close.onClick.AddListener([ref] {
    if (ref) ref->Close();
  });

  // Calibration: over the card, the whole of it a place to tap.
  engine::GameObject& overlay = UiKit::CreateStretched("Calibration", &panel.transform()).gameObject();
  // The overlay is a child of the panel created after the card, so it covers the card and
  // disappears with the panel. The backdrop is nearly opaque at 0.92, which keeps the card from
  // distracting behind the status text.
  UiKit::CreateBackdrop("CalibrationBackdrop", &overlay.transform(), Color(0.02f, 0.03f, 0.08f, 0.92f));
  engine::Text& status = UiKit::CreateLabel("CalibrationText", &overlay.transform(), "", UiType::heading,
                                            UiPalette::textPrimary, TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  Place(status.rectTransform(), {0.5f, 0.5f}, {0, 80}, {560, 160});
  engine::Button& apply = SmallButton("ApplyButton", &overlay.transform(), LocalisedText("Apply", "Áp dụng"), {0, -80}, 300,
                                      UiKit::ButtonKind::Primary);
  apply.onClick.AddListener([ref] {
    if (ref) ref->ApplyCalibration();
  });
  engine::Button& cancel = SmallButton("CancelButton", &overlay.transform(), LocalisedText("Cancel", "Hủy"), {0, -150}, 300,
                                       UiKit::ButtonKind::Ghost);
  cancel.onClick.AddListener([ref] {
    if (ref) ref->StopCalibration();
  });
  // Hidden separately from the panel, so that activating the panel shows the card without the
  // calibration overlay.
  overlay.SetActive(false);
  panel.SetActive(false);

  settings.panel = &panel;
  settings.musicSlider = &music;
  settings.effectsSlider = &effects;
  // The search includes inactive children. Should the button have no text child, languageText
  // keeps the value it already had.
  if (auto* text = language.gameObject().GetComponentInChildren<engine::Text>(true)) settings.languageText = text;
  settings.offsetText = &offset;
  settings.calibration = &overlay;
  settings.calibrationText = &status;
  // Stored as the object and not the Button, so the whole thing can be shown or hidden.
  settings.applyButton = &apply.gameObject();
  return settings;
}

}  // namespace kelvora
