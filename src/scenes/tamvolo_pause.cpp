// SPDX-License-Identifier: MIT
#include "scenes/tamvolo_pause.h"

#include <string>

#include "core/game_config.h"
#include "engine/ui/kit.h"
#include "scenes/scene_kit.h"

namespace kelvora {

namespace {

using namespace scene_kit;


}  // namespace

// Builds two screens under one stretched root, the round HUD button and the popup card, and drives
// both through a single TMVPauseUI component on that root. Clicks travel from the button listeners
// through a shared Ref to the component's methods. The objects the component has to switch on and
// off are handed to it through its fields as they are finished. Both screens are left inactive, so
// nothing is visible when the function returns.
TMVPauseUI& BuildPauseUI(engine::Transform& canvas, float uiScale) {
  engine::GameObject& root = UiKit::CreateStretched("PauseUI", &canvas).gameObject();
  auto& pause = root.AddComponent<TMVPauseUI>();
  // The listeners hold this Ref and test it before each call, instead of keeping a plain reference
  // to the component.
  engine::Ref<TMVPauseUI> ref(&pause);

  // The HUD button: round, two bars, clear of the progress bar at the top.
  engine::Button& button = UiKit::CreateButton("PauseButton", &root.transform(), "", UiKit::ButtonKind::Secondary);
  PlaceCentre(Rt(button.gameObject()), {0, 1}, {110, -215}, {120, 120});
  // Half of the 120-unit side, which turns the square face into a circle.
  if (auto* face = button.gameObject().GetComponent<engine::UiImage>()) face->cornerRadius = 60;
  for (float x : {-18.0f, 18.0f}) {
    auto& bar = UiKit::CreatePanel("PauseBar", &button.transform(), UiPalette::textPrimary, 6, false);
    bar.rectTransform().anchoredPosition = {x, 0};
    bar.rectTransform().sizeDelta = {20, 56};
    // The bars are decoration only, so they must not take the taps meant for the button under
    // them.
    bar.raycastTarget = false;
  }
  button.onClick.AddListener([ref] {
    if (ref) ref->Open();
  });
  button.gameObject().SetActive(false);
  pause.pauseButton = &button.gameObject();

  // The popup: a backdrop over the court and a card with the title and three buttons.
  engine::GameObject& popup = UiKit::CreateStretched("PausePopup", &root.transform()).gameObject();
  UiKit::CreateBackdrop("PauseBackdrop", &popup.transform());
  auto& card = UiKit::CreatePanel("PauseCard", &popup.transform(), UiPalette::surface, 48);
  card.rectTransform().sizeDelta = {900, 960};
  card.outlineWidth = 2;
  card.outlineColor = UiPalette::outline;
  engine::Text& title = UiKit::CreateLabel("PauseTitle", &card.transform(), LocalisedText("Paused", "Tạm dừng"),
                                           UiType::display * uiScale, UiPalette::textPrimary,
                                           engine::TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  title.rectTransform().anchoredPosition = {0, 340};
  title.rectTransform().sizeDelta = {820, 140};

  engine::GameObject& buttons = UiKit::CreateStretched("PauseButtons", &card.transform()).gameObject();
  // One row of the button table; the member pointer lets a single loop wire all three buttons.
  struct Choice {
    const char* name;
    std::string label;
    UiKit::ButtonKind kind;
    float y;
    void (TMVPauseUI::*action)();
  };
  const Choice choices[] = {
      {"ResumeButton", LocalisedText("Resume", "Tiếp tục"), UiKit::ButtonKind::Primary, 110, &TMVPauseUI::Resume},
      {"RestartButton", LocalisedText("Restart", "Chơi lại"), UiKit::ButtonKind::Secondary, -80, &TMVPauseUI::Restart},
      {"HomeButton", LocalisedText("Home", "Trang chủ"), UiKit::ButtonKind::Ghost, -270, &TMVPauseUI::Home},
  };
  for (const Choice& c : choices) {
    engine::Button& b = UiKit::CreateButton(c.name, &buttons.transform(), c.label, c.kind);
    Rt(b.gameObject()).anchoredPosition = {0, c.y};
    // Height and font size both need uiScale here, because CreateButton is not told about it.
    Rt(b.gameObject()).sizeDelta = {700, engine::UiMetrics::buttonHeight * uiScale};
    if (auto* text = b.gameObject().GetComponentInChildren<engine::Text>(true)) text->fontSize *= uiScale;
    // The action is copied into the listener: the choices array is local and gone by the time of a
    // click.
    b.onClick.AddListener([ref, action = c.action] {
      if (ref) (ref.get()->*action)();
    });
  }
  // A child of the card and not of PauseButtons, so the buttons can be hidden while the number
  // stays on screen.
  engine::Text& count = UiKit::CreateLabel("PauseCountdown", &card.transform(), "3", UiType::display * uiScale * 2.4f,
                                           UiPalette::accent, engine::TextAnchor::MiddleCenter,
                                           engine::FontStyle::Bold);
  count.rectTransform().anchoredPosition = {0, -60};
  count.rectTransform().sizeDelta = {600, 420};
  count.gameObject().SetActive(false);

  popup.SetActive(false);
  pause.popup = &popup;
  pause.buttons = &buttons;
  pause.countdownText = &count;
  return pause;
}

}  // namespace kelvora
