// SPDX-License-Identifier: MIT
// Builders of the rating dialog, the revival popup, the house-ad popup and the promotion cell,
// in the toolkit's style.
#include "scenes/ads_resources.h"

#include <string>

#include "audio/button_sound.h"
#include "ads/ads_module.h"
#include "ads/other_games_ads.h"
#include "ads/rate_popup.h"
#include "ads/revival_popup.h"
#include "engine/core/game_object.h"
#include "engine/resources/resources.h"
#include "engine/ui/kit.h"
#include "ui/canvas_scale_match_modifier.h"
#include "ui/time_count_down.h"

namespace kelvora {

namespace {

using engine::Color;
using engine::GameObject;
using engine::RectTransform;
using engine::TextAnchor;
using engine::UiKit;
using engine::UiMetrics;
using engine::UiPalette;
using engine::UiType;

// Above scene canvases and their popups, below the loading overlays and the ad cards.
constexpr int kAdsPopupCanvasOrder = 700;

RectTransform& Rt(GameObject& go) { return static_cast<RectTransform&>(go.transform()); }

void Place(RectTransform& rt, engine::Vector2 anchor, engine::Vector2 position, engine::Vector2 size) {
  rt.anchorMin = rt.anchorMax = anchor;
  rt.pivot = {0.5f, 0.5f};
  rt.anchoredPosition = position;
  rt.sizeDelta = size;
}

engine::Text& Label(const std::string& name, engine::Transform* parent, const std::string& text, float size,
                    Color color, engine::Vector2 position, engine::Vector2 box,
                    engine::FontStyle style = engine::FontStyle::Normal) {
  auto& label = UiKit::CreateLabel(name, parent, text, size, color, TextAnchor::MiddleCenter, style);
  Place(label.rectTransform(), {0.5f, 0.5f}, position, box);
  return label;
}

engine::Button& Button(const std::string& name, engine::Transform* parent, const std::string& label,
                       UiKit::ButtonKind kind, engine::Vector2 position, float width) {
  auto& button = UiKit::CreateButton(name, parent, label, kind);
  Place(Rt(button.gameObject()), {0.5f, 0.5f}, position, {width, UiMetrics::buttonHeight});
  return button;
}

// The round × in a window's top-right corner; returns its container.
engine::Button& CornerClose(RectTransform& window, GameObject*& container) {
  RectTransform& box = UiKit::CreateRect("CloseButtonContainer", &window, {1, 1}, {-20, -20}, {52, 52});
  box.pivot = {1, 1};
  container = &box.gameObject();
  GameObject& go = GameObject::CreateUI("CloseButton", &box);
  Rt(go).Stretch();
  auto& img = go.AddComponent<engine::UiImage>();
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

// A row of three round badges standing for stars; returns them left to right.
void StarRow(engine::Transform* parent, engine::Vector2 centre, float size, Color color, GameObject* out[3]) {
  for (int i = 0; i < 3; ++i) {
    auto& star = UiKit::CreatePanel("Star" + std::to_string(i + 1), parent, color, size / 2, false);
    Place(star.rectTransform(), {0.5f, 0.5f}, {centre.x + (i - 1) * (size + 14), centre.y}, {size, size});
    star.raycastTarget = false;
    out[i] = &star.gameObject();
  }
}

GameObject& BuildRatePopup(engine::Transform* parent) {
  GameObject& root = GameObject::CreateUI(kRatePopupResource, parent);
  Rt(root).Stretch();
  auto& popup = root.AddComponent<RatePopup>();

  auto& backdrop = UiKit::CreateBackdrop("Mask", &root.transform(), UiPalette::backdrop.WithAlpha(1));
  auto& mask = backdrop.gameObject().AddComponent<engine::Button>();
  mask.targetGraphic = nullptr;

  auto& window = UiKit::CreatePanel("Window", &root.transform(), UiPalette::surface, UiMetrics::panelRadius);
  RectTransform& wr = window.rectTransform();
  wr.sizeDelta = {560, 440};
  GameObject* stars[3];
  StarRow(&wr, {0, 168}, 30, UiPalette::accent, stars);
  auto& title = UiKit::CreateLabel("Title", &wr, RatePopup::kTitle, UiType::title, UiPalette::textPrimary,
                                   TextAnchor::UpperCenter, engine::FontStyle::Bold);
  Place(title.rectTransform(), {0.5f, 1}, {0, -112}, {416, 48});
  auto& body = UiKit::CreateLabel("Body", &wr, popup.enjoy, UiType::body, UiPalette::textSecondary,
                                  TextAnchor::MiddleCenter);
  body.rectTransform().Stretch(44, 128, 44, 144);
  body.lineSpacing = 1.15f;

  RectTransform& row = UiKit::CreateRect("Buttons", &wr, {0.5f, 0}, {0, 76}, {480, 72});
  GameObject* noBox = nullptr;
  GameObject* yesBox = nullptr;
  auto boxed = [&](const char* name, const std::string& label, UiKit::ButtonKind kind, float x,
                   GameObject*& box) -> engine::Button& {
    RectTransform& b = UiKit::CreateRect(std::string(name) + "Container", &row, {0.5f, 0.5f}, {x, 0}, {220, 72});
    box = &b.gameObject();
    auto& button = UiKit::CreateButton(name, &b, label, kind);
    Rt(button.gameObject()).Stretch();
    return button;
  };
  auto& no = boxed("CancelButton", popup.no, UiKit::ButtonKind::Secondary, -122, noBox);
  auto& yes = boxed("OkButton", popup.yes, UiKit::ButtonKind::Primary, 122, yesBox);
  GameObject* closeBox = nullptr;
  auto& close = CornerClose(wr, closeBox);

  popup.windowTransform = &wr;
  popup.windowBackImage = &backdrop;
  popup.titleText = &title;
  popup.bodyText = &body;
  popup.okButtonContainer = yesBox;
  popup.cancelButtonContainer = noBox;
  popup.xCloseButtonContainer = closeBox;
  popup.okButton = &yes;
  popup.cancelButton = &no;
  popup.xCloseButton = &close;
  popup.mask = &mask;
  return root;
}

GameObject& BuildRevivalPopup(engine::Transform* parent) {
  GameObject& root = GameObject::CreateUI(kRevivalPopupResource, parent);
  Rt(root).Stretch();
  auto& popup = root.AddComponent<RevivalPopup>();
  auto& backdrop = UiKit::CreateBackdrop("Backdrop", &root.transform(), UiPalette::backdrop.WithAlpha(1));

  auto& window = UiKit::CreatePanel("Window", &root.transform(), UiPalette::surface, UiMetrics::panelRadius);
  RectTransform& wr = window.rectTransform();
  wr.sizeDelta = {560, 640};
  Label("Title", &wr, "Continue?", UiType::title, UiPalette::textPrimary, {0, 262}, {416, 48},
        engine::FontStyle::Bold);

  // The countdown: a dim track, the accent ring that empties, and the seconds in the middle.
  auto& track = UiKit::CreatePanel("TimeTrack", &wr, UiPalette::surfaceSunken, 90, false);
  Place(track.rectTransform(), {0.5f, 0.5f}, {0, 96}, {180, 180});
  track.raycastTarget = false;
  GameObject& ringGo = GameObject::CreateUI("TimeImage", &track.rectTransform());
  Rt(ringGo).Stretch();
  auto& ring = ringGo.AddComponent<engine::UiImage>();
  ring.color = UiPalette::accent;
  ring.cornerRadius = 90;
  ring.fillMethod = engine::UiImage::FillMethod::Radial360;
  ring.fillOrigin = 2;
  ring.fillClockwise = false;
  ring.raycastTarget = false;
  auto& hole = UiKit::CreatePanel("Hole", &track.rectTransform(), UiPalette::surface, 74, false);
  Place(hole.rectTransform(), {0.5f, 0.5f}, {}, {148, 148});
  hole.raycastTarget = false;
  auto& seconds = Label("Seconds", &hole.rectTransform(), "5", UiType::display, UiPalette::textPrimary, {}, {148, 80},
                        engine::FontStyle::Bold);
  auto& countdown = seconds.gameObject().AddComponent<TimeCountDown>();
  countdown.text = &seconds;

  auto& score = Label("CurrentScore", &wr, "Reach score: 0", UiType::heading, UiPalette::textPrimary, {0, -30},
                      {480, 36}, engine::FontStyle::Bold);
  auto& best = Label("BestScore", &wr, "Best score: 0", UiType::body, UiPalette::textSecondary, {0, -70}, {480, 30});
  GameObject* stars[3];
  StarRow(&wr, {0, -122}, 34, UiPalette::accent, stars);

  auto& watch = Button("WatchAdsButton", &wr, "Watch an ad to revive", UiKit::ButtonKind::Primary, {0, -222}, 400);
  GameObject* closeBox = nullptr;
  auto& close = CornerClose(wr, closeBox);

  popup.windowTransform = &wr;
  popup.windowBackImage = &backdrop;
  popup.closeButton = &close;
  popup.watchAdsButton = &watch;
  popup.timeImage = &ring;
  popup.currentScoreText = &score;
  popup.bestScoreText = &best;
  popup.star1 = stars[0];
  popup.star2 = stars[1];
  popup.star3 = stars[2];
  popup.timeCountDown = &countdown;
  return root;
}

GameObject& BuildAdsModulePopup(engine::Transform* parent) {
  engine::Canvas& canvas =
      UiKit::CreateCanvas(kAdsModulePopupResource, kAdsPopupCanvasOrder, CanvasScaleMatchModifier::ReferenceResolution);
  canvas.gameObject().AddComponent<CanvasScaleMatchModifier>();
  if (parent) canvas.transform().SetParent(parent, false);
  GameObject& root = canvas.gameObject();
  auto& parts = root.AddComponent<AdsModulePopupParts>();

  RectTransform& container = UiKit::CreateStretched("Container", &root.transform());
  UiKit::CreateBackdrop("Backdrop", &container);
  auto& window = UiKit::CreatePanel("Window", &container, UiPalette::surface, UiMetrics::panelRadius);
  RectTransform& wr = window.rectTransform();
  wr.sizeDelta = {560, 720};
  Label("Header", &wr, "More games", UiType::caption, UiPalette::accent, {0, 318}, {416, 28}, engine::FontStyle::Bold);

  GameObject& imgGo = GameObject::CreateUI("Image", &wr);
  Place(Rt(imgGo), {0.5f, 0.5f}, {0, 110}, {360, 360});
  auto& img = imgGo.AddComponent<engine::UiImage>();
  img.color = Color(1, 1, 1, 1);
  img.cornerRadius = UiMetrics::cardRadius;
  img.raycastTarget = false;

  auto& name = Label("Name", &wr, "", UiType::title, UiPalette::textPrimary, {0, -112}, {480, 44},
                     engine::FontStyle::Bold);
  auto& description = Label("Description", &wr, "", UiType::body, UiPalette::textSecondary, {0, -178}, {480, 80});
  description.lineSpacing = 1.15f;
  auto& download = Button("DownloadButton", &wr, "Download", UiKit::ButtonKind::Primary, {0, -282}, 320);
  GameObject* closeBox = nullptr;
  auto& close = CornerClose(wr, closeBox);

  parts.container = &container.gameObject();
  parts.imgAds = &img;
  parts.nameAds = &name;
  parts.desAds = &description;
  parts.downloadButton = &download;
  parts.closeButton = &close;
  container.gameObject().SetActive(false);
  return root;
}

// A list row: it stretches over whatever row height the list gives it (the card keeps a
// margin), with the entry's picture (or its initial) on the left and the "Get" button on the right.
GameObject& BuildOtherGamesAds(engine::Transform* parent) {
  GameObject& root = GameObject::CreateUI(kOtherGamesAdsResource, parent);
  RectTransform& rt = Rt(root);
  rt.sizeDelta = {640, 250};
  auto& cell = root.AddComponent<OtherGamesAds>();
  auto& card = UiKit::CreatePanel("Card", &rt, UiPalette::surfaceRaised, UiMetrics::cardRadius);
  card.rectTransform().Stretch(UiMetrics::gutter, 14, UiMetrics::gutter, 14);
  card.outlineWidth = 1.5f;
  card.outlineColor = UiPalette::accentDim;
  card.raycastTarget = false;
  RectTransform& cr = card.rectTransform();

  // The picture tile, vertically centred on the card's left.
  RectTransform& tile = UiKit::CreateRect("IconTile", &cr);
  tile.anchorMin = tile.anchorMax = tile.pivot = {0, 0.5f};
  tile.anchoredPosition = {24, 0};
  tile.sizeDelta = {160, 160};
  auto& tileBg = tile.gameObject().AddComponent<engine::UiImage>();
  tileBg.color = UiPalette::accent;
  tileBg.cornerRadius = 32;
  tileBg.raycastTarget = false;
  auto& letter = UiKit::CreateLabel("Letter", &tile, "?", UiType::display + 16, UiPalette::textOnAccent,
                                    TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  letter.rectTransform().Stretch();
  GameObject& iconGo = GameObject::CreateUI("Icon", &tile);
  Rt(iconGo).Stretch();
  auto& icon = iconGo.AddComponent<engine::UiImage>();
  icon.color = Color(1, 1, 1, 1);
  icon.cornerRadius = 32;
  icon.raycastTarget = false;
  iconGo.SetActive(false);

  auto& badge = UiKit::CreatePanel("Badge", &cr, UiPalette::accentDim, 13, false);
  badge.rectTransform().anchorMin = badge.rectTransform().anchorMax = badge.rectTransform().pivot = {0, 1};
  badge.rectTransform().anchoredPosition = {208, -26};
  badge.rectTransform().sizeDelta = {132, 26};
  badge.raycastTarget = false;
  auto& badgeText = UiKit::CreateLabel("Text", &badge.rectTransform(), "MORE GAMES", UiType::caption - 4,
                                       UiPalette::accent, TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  badgeText.rectTransform().Stretch();

  auto& name = UiKit::CreateLabel("Name", &cr, "", UiType::heading, UiPalette::textPrimary, TextAnchor::MiddleLeft,
                                  engine::FontStyle::Bold);
  name.rectTransform().anchorMin = name.rectTransform().anchorMax = name.rectTransform().pivot = {0, 1};
  name.rectTransform().anchoredPosition = {208, -60};
  name.rectTransform().sizeDelta = {360, 36};
  name.verticalOverflow = engine::VerticalWrapMode::Truncate;
  auto& description =
      UiKit::CreateLabel("Description", &cr, "", UiType::caption, UiPalette::textSecondary, TextAnchor::UpperLeft);
  description.rectTransform().anchorMin = description.rectTransform().anchorMax = description.rectTransform().pivot =
      {0, 1};
  description.rectTransform().anchoredPosition = {208, -102};
  description.rectTransform().sizeDelta = {360, 44};
  description.horizontalOverflow = engine::HorizontalWrapMode::Wrap;
  description.verticalOverflow = engine::VerticalWrapMode::Truncate;
  auto& get = UiKit::CreateButton("DownloadButton", &cr, "GET", UiKit::ButtonKind::Primary);
  RectTransform& gr = Rt(get.gameObject());
  gr.anchorMin = gr.anchorMax = gr.pivot = {1, 0};
  gr.anchoredPosition = {-24, 16};
  gr.sizeDelta = {140, 56};
  if (auto* img = get.gameObject().GetComponent<engine::UiImage>()) img->cornerRadius = 28;
  engine::Ref<OtherGamesAds> ref(&cell);
  get.onClick.AddListener([ref] {
    if (OtherGamesAds* c = ref.get()) c->onClickDownload();
  });
  cell.nameText = &name;
  cell.desText = &description;
  cell.icon = &icon;
  cell.iconLetter = &letter;
  return root;
}

}  // namespace

void RegisterAdsResources(engine::ResourceStore& store) {
  store.RegisterPrefab(kRatePopupResource, WithButtonSounds(BuildRatePopup));
  store.RegisterPrefab(kRevivalPopupResource, WithButtonSounds(BuildRevivalPopup));
  store.RegisterPrefab(kAdsModulePopupResource, WithButtonSounds(BuildAdsModulePopup));
  store.RegisterPrefab(kOtherGamesAdsResource, WithButtonSounds(BuildOtherGamesAds));
}

}  // namespace kelvora
