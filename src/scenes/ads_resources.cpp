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
#include "scenes/scene_kit.h"
#include "ui/time_count_down.h"

namespace kelvora {

namespace {

using namespace scene_kit;

// Above scene canvases and their popups, below the loading overlays and the ad cards.
constexpr int kAdsPopupCanvasOrder = 700;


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
  auto [root, popup, backdrop, mask] = BuildPopupFrame<RatePopup>(kRatePopupResource, parent, true);
  RectTransform& wr = PopupWindow(&root.transform(), {560, 440});
  GameObject* stars[3];
  StarRow(&wr, {0, 168}, 30, UiPalette::accent, stars);
  auto& title = UiKit::CreateLabel("Title", &wr, RatePopup::kTitle, UiType::title, UiPalette::textPrimary,
                                   TextAnchor::UpperCenter, engine::FontStyle::Bold);
  PlaceCentre(title.rectTransform(), {0.5f, 1}, {0, -112}, {416, 48});
  auto& body = UiKit::CreateLabel("Body", &wr, popup.enjoy, UiType::body, UiPalette::textSecondary,
                                  TextAnchor::MiddleCenter);
  body.rectTransform().Stretch(44, 128, 44, 144);
  body.lineSpacing = 1.15f;

  RectTransform& row = UiKit::CreateRect("Buttons", &wr, {0.5f, 0}, {0, 76}, {480, 72});
  GameObject* noBox = nullptr;
  GameObject* yesBox = nullptr;
  auto& no = ContainedButton("CancelButton", &row, popup.no, UiKit::ButtonKind::Secondary, {-122, 0}, 220, noBox);
  auto& yes = ContainedButton("OkButton", &row, popup.yes, UiKit::ButtonKind::Primary, {122, 0}, 220, yesBox);
  GameObject* closeBox = nullptr;
  auto& close = CornerClose(wr, closeBox);

  WireDialog(popup, {.window = wr, .backdrop = backdrop, .mask = mask, .title = title, .body = body, .ok = yes,
                     .okBox = yesBox, .cancel = no, .cancelBox = noBox, .close = close, .closeBox = closeBox});
  return root;
}

GameObject& BuildRevivalPopup(engine::Transform* parent) {
  auto [root, popup, backdrop, mask] = BuildPopupFrame<RevivalPopup>(kRevivalPopupResource, parent, false);
  RectTransform& wr = PopupWindow(&root.transform(), {560, 640});
  TextBox("Title", &wr, "Continue?", UiType::title, UiPalette::textPrimary, TextAnchor::MiddleCenter, true, {0.5f,
          0.5f}, {0, 262}, {416, 48});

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
  auto& seconds = TextBox("Seconds", &hole.rectTransform(), "5", UiType::display, UiPalette::textPrimary,
                          TextAnchor::MiddleCenter, true, {0.5f, 0.5f}, {}, {148, 80});
  auto& countdown = seconds.gameObject().AddComponent<TimeCountDown>();
  countdown.text = &seconds;

  auto& score = TextBox("CurrentScore", &wr, "Reach score: 0", UiType::heading, UiPalette::textPrimary,
                        TextAnchor::MiddleCenter, true, {0.5f, 0.5f}, {0, -30}, {480, 36});
  auto& best = TextBox("BestScore", &wr, "Best score: 0", UiType::body, UiPalette::textSecondary,
                       TextAnchor::MiddleCenter, false, {0.5f, 0.5f}, {0, -70}, {480, 30});
  GameObject* stars[3];
  StarRow(&wr, {0, -122}, 34, UiPalette::accent, stars);

  auto& watch = PlacedButton("WatchAdsButton", &wr, "Watch an ad to revive", UiKit::ButtonKind::Primary, {0.5f, 0.5f},
                             {0, -222}, {400, UiMetrics::buttonHeight});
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
  engine::Canvas& canvas = ScaledCanvas(kAdsModulePopupResource, kAdsPopupCanvasOrder, parent);
  GameObject& root = canvas.gameObject();
  auto& parts = root.AddComponent<AdsModulePopupParts>();

  RectTransform& container = UiKit::CreateStretched("Container", &root.transform());
  UiKit::CreateBackdrop("Backdrop", &container);
  RectTransform& wr = PopupWindow(&container, {560, 720});
  TextBox("Header", &wr, "More games", UiType::caption, UiPalette::accent, TextAnchor::MiddleCenter, true, {0.5f,
          0.5f}, {0, 318}, {416, 28});

  GameObject& imgGo = GameObject::CreateUI("Image", &wr);
  Place(Rt(imgGo), {0.5f, 0.5f}, {0, 110}, {360, 360});
  auto& img = imgGo.AddComponent<engine::UiImage>();
  img.color = Color(1, 1, 1, 1);
  img.cornerRadius = UiMetrics::cardRadius;
  img.raycastTarget = false;

  auto& name = TextBox("Name", &wr, "", UiType::title, UiPalette::textPrimary, TextAnchor::MiddleCenter, true, {0.5f,
                       0.5f}, {0, -112}, {480, 44});
  auto& description = TextBox("Description", &wr, "", UiType::body, UiPalette::textSecondary,
                              TextAnchor::MiddleCenter, false, {0.5f, 0.5f}, {0, -178}, {480, 80});
  description.lineSpacing = 1.15f;
  auto& download = PlacedButton("DownloadButton", &wr, "Download", UiKit::ButtonKind::Primary, {0.5f, 0.5f}, {0,
                                -282}, {320, UiMetrics::buttonHeight});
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
  RectTransform& tile = Place(UiKit::CreateRect("IconTile", &cr), {0, 0.5f}, {24, 0}, {160, 160});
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
  Place(badge.rectTransform(), {0, 1}, {208, -26}, {132, 26});
  badge.raycastTarget = false;
  auto& badgeText = UiKit::CreateLabel("Text", &badge.rectTransform(), "MORE GAMES", UiType::caption - 4,
                                       UiPalette::accent, TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  badgeText.rectTransform().Stretch();

  auto& name = UiKit::CreateLabel("Name", &cr, "", UiType::heading, UiPalette::textPrimary, TextAnchor::MiddleLeft,
                                  engine::FontStyle::Bold);
  Place(name.rectTransform(), {0, 1}, {208, -60}, {360, 36});
  name.verticalOverflow = engine::VerticalWrapMode::Truncate;
  auto& description =
      UiKit::CreateLabel("Description", &cr, "", UiType::caption, UiPalette::textSecondary, TextAnchor::UpperLeft);
  Place(description.rectTransform(), {0, 1}, {208, -102}, {360, 44});
  description.horizontalOverflow = engine::HorizontalWrapMode::Wrap;
  description.verticalOverflow = engine::VerticalWrapMode::Truncate;
  auto& get = UiKit::CreateButton("DownloadButton", &cr, "GET", UiKit::ButtonKind::Primary);
  Place(Rt(get.gameObject()), {1, 0}, {-24, 16}, {140, 56});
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
