// SPDX-License-Identifier: MIT
// The home scene's list cells: the featured card, song rows open and locked, notices, the
// cross-promotion row and the ranking rows.
#include <memory>
#include <string>

#include "ads/other_games_ads.h"
#include "audio/button_sound.h"
#include "engine/resources/resources.h"
#include "online/leaderboard.h"
#include "scenes/ads_resources.h"
#include "scenes/home_parts.h"
#include "scenes/procedural_art.h"
#include "scenes/scene_kit.h"
#include "songs/list_song_controller.h"
#include "songs/song_ui.h"
#include "songs/tab_header.h"
#include "ui/canvas_scale_match_modifier.h"

namespace kelvora::home {

namespace {

using namespace scene_kit;
using art::CanvasPixelScale;
using art::PixelSize;

// The gap above and below a list row's card. With it the card is 224 x 592 units: whole pixels
// on the common 720- and 1080-wide screens, so its picture is drawn unscaled.
constexpr float kCardInset = 8;

// The frame's two attachment points, as plain pointers that own nothing. `root` carries the SongUI
// component and is what the list positions; `card` is the inset panel inside it, and the callers
// parent their own widgets to that so they follow the card's margins.
struct CellParts {
  GameObject* root = nullptr;
  RectTransform* card = nullptr;
};

// The frame every list cell shares; fills `ui`'s common fields.
CellParts BuildCellFrame(const std::string& name, RectTransform& parent, SongUI& (*add)(GameObject&),
                         const std::shared_ptr<SongUIResources>& res, bool locked, SongUI*& out) {
  GameObject& root = GameObject::CreateUI(name, &parent);
  // Just the height is fixed here; the width starts at 0 and the card stretches to whatever width
  // the row is given. A 224-unit card with the 8-unit inset above and below makes a row of 240.
  Place(Rt(root), {0.5f, 1}, {}, {0, ListSongController::kRowHeight});
  // The caller's function picks the concrete component, SongUI or SongUILock, while the frame
  // works through the base type. `out` hands the same component back, so a caller that needs the
  // derived type has to cast it.
  SongUI& ui = add(root);
  out = &ui;
  ui.songResources = res;

  // No drop shadow: on the dark court it barely shows, and it is drawn again for every row of a
  // scrolling frame.
  UiImage& bg = UiKit::CreatePanel("Card", &root.transform(), UiPalette::surface, UiMetrics::cardRadius, false);
  bg.rectTransform().Stretch(UiMetrics::gutter, kCardInset, UiMetrics::gutter, kCardInset);
  // The main button sits on this same object, so the panel has to accept raycasts for a tap on the
  // card to reach it.
  bg.raycastTarget = true;
  RectTransform& card = bg.rectTransform();
  // The sprite (segment background) replaces the flat colour once a row is shown.
  UiImage& art = Shape("Background", &card, Color::white(), 0, {0.5f, 0.5f}, {}, {0, 0});
  // White leaves the sprite's own colours unchanged. The picture is the card's first child, so the
  // disc, labels and buttons added after it are drawn on top.
  art.rectTransform().Stretch();
  ui.mainBackground = &art;
  engine::Button& main = bg.gameObject().AddComponent<engine::Button>();
  main.targetGraphic = nullptr;
  ui.buttonMain = &main;

  // The disc with the row's number in its label.
  UiImage& disc = Shape("Disc", &card, Color::FromRGBA8(0x0C, 0x10, 0x24), 62, {0, 0.5f}, {22, 8}, {124, 124});
  Shape("Groove", &disc.transform(), Color(1, 1, 1, 0.06f), 46, {0.5f, 0.5f}, {}, {92, 92});
  // Repeats the disc's own colour to cover the middle of the lighter circle under it, which leaves
  // a ring (92 - 80) / 2 = 6 units wide.
  Shape("Groove2", &disc.transform(), Color::FromRGBA8(0x0C, 0x10, 0x24), 40, {0.5f, 0.5f}, {}, {80, 80});
  UiImage& hub = Shape("Hub", &disc.transform(), locked ? UiPalette::surfaceRaised : UiPalette::accent, 24,
                       {0.5f, 0.5f}, {}, {48, 48});
  ui.indexTxt = &Label("Index", &hub.transform(), "0", UiType::caption, locked ? UiPalette::textSecondary : UiPalette::textOnAccent,
                       TextAnchor::MiddleCenter, true, {0.5f, 0.5f}, {}, {48, 48});

  ui.songNameTxt = &Label("SongName", &card, "", UiType::body + 2, UiPalette::textPrimary, TextAnchor::MiddleLeft, true,
                          {0, 1}, {164, -34}, {250, 34});
  // A long title breaks at the box's 250 units and whatever does not fit the 34-unit height is
  // cut, so it cannot run on under the widgets at the right of the card.
  ui.songNameTxt->horizontalOverflow = engine::HorizontalWrapMode::Wrap;
  ui.songNameTxt->verticalOverflow = engine::VerticalWrapMode::Truncate;
  ui.singerTxt = &Label("Singer", &card, "", UiType::caption, UiPalette::textSecondary, TextAnchor::MiddleLeft, false,
                        {0, 1}, {164, -72}, {250, 26});

  // Stars: dim sockets under the lit ones.
  for (int i = 0; i < 3; ++i) {
    // Socket and star share one position, at x = 164, 196 and 228 for i = 0, 1 and 2. The socket
    // comes first so the lit star covers it, and it is what remains to be seen when that star is
    // switched off.
    Label("StarSocket" + std::to_string(i), &card, "★", UiType::heading, Color(1, 1, 1, 0.14f), TextAnchor::MiddleCenter,
          false, {0, 0}, {164 + i * 32.0f, 54}, {30, 30});
    engine::Text& star = Label("Star" + std::to_string(i), &card, "★", UiType::heading, kGold, TextAnchor::MiddleCenter,
                               false, {0, 0}, {164 + i * 32.0f, 54}, {30, 30});
    // Only the lit stars are recorded, left to right, so index 0 is the leftmost. The sockets are
    // not reachable through `ui` and stay as they are built.
    ui.Stars.emplace_back(&star.gameObject());
  }
  ui.guildText = &Label("Best", &card, "", UiType::caption, UiPalette::textMuted, TextAnchor::MiddleLeft, false, {0, 0},
                        {164, 20}, {200, 26});

  // The favourite mark.
  engine::Button& fav = IconButton("Favorite", &card, "", Color(0, 0, 0, 0.25f), kHeart, {1, 1}, {-18, -18}, 48);
  auto& favTab = fav.gameObject().AddComponent<TabHeader>();
  favTab.objActive = &Label("On", &fav.transform(), "♥", UiType::heading, kHeart, TextAnchor::MiddleCenter, true,
                            {0.5f, 0.5f}, {0, -1}, {48, 48}).gameObject();
  favTab.objInActive = &Label("Off", &fav.transform(), "♡", UiType::heading, UiPalette::textSecondary,
                              TextAnchor::MiddleCenter, true, {0.5f, 0.5f}, {0, -1}, {48, 48}).gameObject();
  ui.buttonFavorite = &fav;
  ui.favoriteStar = &favTab;

  // Badges.
  UiImage& fresh = Shape("NewState", &card, UiPalette::accent, 13, {0, 1}, {14, -12}, {64, 26});
  Label("Text", &fresh.transform(), "NEW", UiType::caption - 4, UiPalette::textOnAccent, TextAnchor::MiddleCenter, true,
        {0.5f, 0.5f}, {}, {64, 26});
  // Starts hidden, as does the state badge below. Both badges hang from the same corner at {14,
  // -12}, so if both were active the wider state badge, built later, would cover this one.
  fresh.gameObject().SetActive(false);
  ui.objNewState = &fresh.gameObject();
  // The 112 x 26 size is repeated in MakeSongResources, which draws the pill sprites for exactly
  // this badge. Change one without the other and the sprites are scaled.
  UiImage& state = Shape("State", &card, kGold, 13, {0, 1}, {14, -12}, {112, 26});
  ui.stateImg = &state;
  ui.stateLabel = &Label("Text", &state.transform(), "", UiType::caption - 4, UiPalette::textOnAccent,
                         TextAnchor::MiddleCenter, true, {0.5f, 0.5f}, {}, {112, 26});
  state.gameObject().SetActive(false);
  ui.objState = &state.gameObject();
  CellParts parts;
  parts.root = &root;
  parts.card = &card;
  return parts;
}

// These two match the function pointer BuildCellFrame takes. Both return the base type, so the
// second one's SongUILock comes back as a SongUI&.
SongUI& AddSongUI(GameObject& go) { return go.AddComponent<SongUI>(); }
SongUI& AddSongUILock(GameObject& go) { return go.AddComponent<SongUILock>(); }

// Play and pause share one position and size, and pause starts hidden, so swapping which is active
// looks like a single button changing its symbol. `pos` is measured from the card's bottom right
// corner, so its x is negative.
void AddPreviewButtons(SongUI& ui, RectTransform& card, Vector2 pos) {
  ui.buttonPreviewSong = &IconButton("Preview", &card, "▶", Color(1, 1, 1, 0.10f), UiPalette::textPrimary, {1, 0}, pos, 56);
  ui.buttonPausePreviewSong =
      &IconButton("PausePreview", &card, "❚❚", UiPalette::textPrimary, UiPalette::surface, {1, 0}, pos, 56);
  ui.buttonPausePreviewSong->gameObject().SetActive(false);
}

}  // namespace

// Builds the resources the song cells share: each cell keeps a shared_ptr to the same object, so a
// background made for one row can serve others. The sizes in pixels are worked out once, during
// this call, from the canvas scale at that moment.
std::shared_ptr<SongUIResources> MakeSongResources() {
  auto res = std::make_shared<SongUIResources>();
  auto fallback = std::make_shared<SongUIModel>();
  fallback->idTemplate = "__default__";
  res->listSongUIModel.push_back(fallback);
  // Segment backgrounds, from the court's navy towards a different warm or cool tone.
  const Color tones[][2] = {
      {Color::FromRGBA8(0x24, 0x2E, 0x66), Color::FromRGBA8(0x3A, 0x25, 0x5E)},
      {Color::FromRGBA8(0x1E, 0x35, 0x62), Color::FromRGBA8(0x16, 0x4C, 0x5E)},
      {Color::FromRGBA8(0x2A, 0x2A, 0x5C), Color::FromRGBA8(0x57, 0x2B, 0x45)},
      {Color::FromRGBA8(0x1F, 0x30, 0x5A), Color::FromRGBA8(0x2C, 0x47, 0x3E)},
  };
  // The card of a list row: the row less its margins.
  const Vector2 px = PixelSize({CanvasScaleMatchModifier::ReferenceResolution.x - 2 * UiMetrics::gutter,
                                ListSongController::kRowHeight - 2 * kCardInset});
  // Made when a row first shows its segment: the first screen shows one or two of them.
  res->defaultBackgroundSpriteList.resize(std::size(tones));
  // Textures are drawn in pixels, so the radius is scaled from units just as the size was.
  // Otherwise the picture's corners would not follow the panel's rounding.
  const float radius = UiMetrics::cardRadius * CanvasPixelScale();
  // Everything is captured by value, the whole `tones` array included, because the function is
  // called after this one has returned and its locals are gone.
  res->makeDefaultBackground = [px, radius, tones](int slot) {
    // The remainder keeps any slot within the four tones: slot 5 takes tone 1. A negative slot
    // becomes a large unsigned number and still lands in range, -1 giving tone 3.
    const auto& tone = tones[static_cast<std::size_t>(slot) % std::size(tones)];
    engine::Sprite s;
    s.texture = art::CardTexture(static_cast<int>(px.x), static_cast<int>(px.y), tone[0], tone[1], radius);
    return s;
  };
  // The state badge of a row: 112 x 26 units.
  const Vector2 badge = PixelSize({112, 26});
  const int bw = static_cast<int>(badge.x), bh = static_cast<int>(badge.y);
  // Unlike the backgrounds, these three are drawn at once. They differ only in colour, and their
  // order (accent, gold, green) is part of the data, since the list carries no names.
  res->stateSpriteList = {art::PillSprite(UiPalette::accent, bw, bh), art::PillSprite(kGold, bw, bh), art::PillSprite(kGreen, bw, bh)};
  return res;
}

// Returns the cell it was given, so a call can be wrapped around a builder in one expression. The
// song cell builders below do not add the sounds themselves.
engine::RecyclingCell& WithButtonSounds(engine::RecyclingCell& cell) {
  AddButtonSounds(cell.gameObject());
  return cell;
}

engine::RecyclingCell& BuildSongCell(RectTransform& parent, const std::shared_ptr<SongUIResources>& res) {
  SongUI* ui = nullptr;
  CellParts parts = BuildCellFrame("SongUI", parent, &AddSongUI, res, false, ui);
  RectTransform& card = *parts.card;
  // Placed from the right edge: Play takes 18 to 138 units, a gap of 12 follows, and the 56-unit
  // preview button takes 150 to 206. Widening Play means moving the preview button as well.
  AddPreviewButtons(*ui, card, {-150, 22});
  ui->buttonPlay = &PillButton("Play", &card, "PLAY", UiKit::ButtonKind::Primary, {1, 0}, {-18, 22}, {120, 56});
  ui->buttonRanking = &PillButton("Ranking", &card, "TOP", UiKit::ButtonKind::Ghost, {1, 1}, {-78, -22}, {72, 40});
  return *ui;
}

engine::RecyclingCell& BuildLockCell(RectTransform& parent, const std::shared_ptr<SongUIResources>& res) {
  SongUI* base = nullptr;
  CellParts parts = BuildCellFrame("SongUILock", parent, &AddSongUILock, res, true, base);
  // The cast is valid only because AddSongUILock was passed to the frame just above; with
  // AddSongUI the object would not be a SongUILock and the behaviour would be undefined.
  auto& ui = static_cast<SongUILock&>(*base);
  RectTransform& card = *parts.card;
  Label("Lock", &card, "LOCKED", UiType::caption - 4, UiPalette::textMuted, TextAnchor::MiddleRight, true, {1, 1},
        {-78, -22}, {120, 26});
  // Two unlock buttons stand where an open row has Play, so the preview buttons move further left:
  // the coin button covers 18 to 130 units from the right edge, the ad button 142 to 238, and
  // preview begins at 246.
  AddPreviewButtons(ui, card, {-246, 22});
  engine::Button& ads = PillButton("UnlockByAds", &card, "", UiKit::ButtonKind::Secondary, {1, 0}, {-142, 22}, {96, 56});
  // Hides the child PillButton made for its caption, since an icon and a counter take its place.
  // This relies on PillButton creating at least one child, and on that child being first; the coin
  // button below does the same.
  ads.gameObject().transform().children().front()->gameObject().SetActive(false);
  UiImage& adIcon = Shape("IconBg", &ads.transform(), kGreen, 12, {0, 0.5f}, {12, 0}, {40, 26});
  Label("Icon", &adIcon.transform(), "AD", UiType::caption - 4, UiPalette::textOnAccent, TextAnchor::MiddleCenter, true,
        {0.5f, 0.5f}, {}, {40, 26});
  ui.numAdsRemainText = &Label("AdsLeft", &ads.transform(), "x0", UiType::caption, UiPalette::textPrimary,
                               TextAnchor::MiddleRight, true, {1, 0.5f}, {-14, 0}, {44, 30});
  engine::Button& coin = PillButton("UnlockByCoin", &card, "", UiKit::ButtonKind::Primary, {1, 0}, {-18, 22}, {112, 56});
  coin.gameObject().transform().children().front()->gameObject().SetActive(false);
  UiImage& dot = Shape("Coin", &coin.transform(), kGold, 12, {0, 0.5f}, {14, 0}, {24, 24});
  dot.outlineWidth = 3;
  dot.outlineColor = Color::FromRGBA8(0xE0, 0x9A, 0x20);
  ui.coinNeedToUnlockText = &Label("Price", &coin.transform(), "0", UiType::body, UiPalette::textOnAccent,
                                   TextAnchor::MiddleRight, true, {1, 0.5f}, {-16, 0}, {60, 30});
  ui.buttonUnlockByWatchAds = &ads;
  ui.buttonUnlockByCoin = &coin;
  return ui;
}

// Has no song resources or buttons, just a fixed line of text, so it needs nothing but a parent.
engine::RecyclingCell& BuildNoticeCell(RectTransform& parent) {
  GameObject& root = GameObject::CreateUI("SongUITextNotice", &parent);
  auto& ui = root.AddComponent<SongUITextNotice>();
  Label("Text", &root.transform(), "More songs are on their way", UiType::caption, UiPalette::textMuted,
        TextAnchor::MiddleCenter, false, {0.5f, 0.5f}, {}, {560, 40});
  return ui;
}

// Uses the same SongUI component as a row, but lays it out without BuildCellFrame. The main
// button, main background, index label and both badges are not assigned here, so code that handles
// any SongUI must allow for those being unset.
engine::RecyclingCell& BuildFeaturedCell(RectTransform& parent, const std::shared_ptr<SongUIResources>& res) {
  GameObject& root = GameObject::CreateUI("MainSong", &parent);
  auto& ui = root.AddComponent<SongUI>();
  ui.songResources = res;
  UiImage& bg = UiKit::CreatePanel("Hero", &root.transform(), UiPalette::surfaceRaised, UiMetrics::panelRadius);
  bg.rectTransform().Stretch(UiMetrics::gutter, 16, UiMetrics::gutter, 16);
  RectTransform& card = bg.rectTransform();
  UiImage& art = Shape("Art", &card, Color::white(), 0, {0.5f, 0.5f}, {}, {0, 0});
  art.rectTransform().Stretch();
  // Matches the picture to the stretched panel: a cell 800 units high, less 16 above and 16 below,
  // leaves 768. If the cell's height or the insets change, this has to follow or the picture is
  // drawn scaled.
  const Vector2 px = PixelSize({CanvasScaleMatchModifier::ReferenceResolution.x - 2 * UiMetrics::gutter, 800 - 32});
  art.sprite.texture = art::CardTexture(static_cast<int>(px.x), static_cast<int>(px.y), Color::FromRGBA8(0x2B, 0x22, 0x6A),
                                   Color::FromRGBA8(0x8A, 0x3A, 0x2A), UiMetrics::panelRadius * CanvasPixelScale());
  // A big vinyl in the middle of the court: one picture of its grooves and hub, drawn unscaled.
  // As shapes, its nine discs cost the first home visit their masks and every frame of the home
  // view a third of a million blended pixels. No blurred shadow either.
  int vinylSide = 0;
  engine::Texture vinyl = art::VinylTexture(&vinylSide);
  // VinylTexture reports its side in pixels, and dividing by the canvas scale gives the size in
  // units that shows it one to one. A side of 600 pixels at a scale of 1.5 would give 400 units.
  const float vinylUnits = vinylSide / CanvasPixelScale();
  UiImage& disc = Shape("Disc", &card, Color::white(), 0, {0.5f, 0.5f}, {0, 90}, {vinylUnits, vinylUnits});
  disc.sprite.texture = vinyl;
  Label("Kicker", &card, "FEATURED TONIGHT", UiType::caption, UiPalette::accent, TextAnchor::MiddleLeft, true, {0, 1},
        {36, -40}, {400, 28});
  ui.songNameTxt = &Label("SongName", &card, "Kelvora", UiType::title + 4, UiPalette::textPrimary,
                          TextAnchor::MiddleCenter, true, {0.5f, 0}, {0, 250}, {540, 50});
  ui.singerTxt = &Label("Singer", &card, "Drop every ball on the beat", UiType::body, UiPalette::textSecondary,
                        TextAnchor::MiddleCenter, false, {0.5f, 0}, {0, 206}, {540, 32});
  for (int i = 0; i < 3; ++i) {
    // Centred on the card: (i - 1) * 44 puts the three at -44, 0 and 44. As in the rows, the
    // socket lies under its star and only the star is recorded.
    Label("StarSocket" + std::to_string(i), &card, "★", UiType::title, Color(1, 1, 1, 0.14f), TextAnchor::MiddleCenter,
          false, {0.5f, 0}, {(i - 1) * 44.0f, 156}, {40, 40});
    ui.Stars.emplace_back(&Label("Star" + std::to_string(i), &card, "★", UiType::title, kGold, TextAnchor::MiddleCenter,
                                 false, {0.5f, 0}, {(i - 1) * 44.0f, 156}, {40, 40})
                               .gameObject());
  }
  ui.guildText = &Label("Best", &card, "", UiType::caption, UiPalette::textMuted, TextAnchor::MiddleCenter, false,
                        {0.5f, 0}, {0, 118}, {300, 26});
  // Play is shifted 40 to the right to make room for preview. It spans -90 to 170 and the 68-unit
  // preview button -170 to -102, so the pair with its 12-unit gap is centred as a whole.
  ui.buttonPlay = &PillButton("Play", &card, "PLAY NOW", UiKit::ButtonKind::Primary, {0.5f, 0}, {40, 36}, {260, 68});
  ui.buttonPreviewSong = &IconButton("Preview", &card, "▶", Color(1, 1, 1, 0.12f), UiPalette::textPrimary, {0.5f, 0},
                                     {-136, 36}, 68);
  ui.buttonPausePreviewSong = &IconButton("PausePreview", &card, "❚❚", UiPalette::textPrimary, UiPalette::surface,
                                          {0.5f, 0}, {-136, 36}, 68);
  ui.buttonPausePreviewSong->gameObject().SetActive(false);
  engine::Button& fav = IconButton("Favorite", &card, "", Color(0, 0, 0, 0.3f), kHeart, {1, 1}, {-24, -24}, 56);
  auto& favTab = fav.gameObject().AddComponent<TabHeader>();
  favTab.objActive = &Label("On", &fav.transform(), "♥", UiType::title, kHeart, TextAnchor::MiddleCenter, true,
                            {0.5f, 0.5f}, {}, {56, 56}).gameObject();
  favTab.objInActive = &Label("Off", &fav.transform(), "♡", UiType::title, UiPalette::textSecondary,
                              TextAnchor::MiddleCenter, true, {0.5f, 0.5f}, {}, {56, 56}).gameObject();
  ui.buttonFavorite = &fav;
  ui.favoriteStar = &favTab;
  // Until the list gives it a song the card is the game's own: no stars, nothing to play.
  for (const auto& star : ui.Stars) star->SetActive(false);
  // The pause button is not in this list because it was switched off when it was built. Hiding the
  // favourite button hides both hearts with it, as they are its children.
  for (engine::Button* b : {ui.buttonPlay.get(), ui.buttonPreviewSong.get(), ui.buttonFavorite.get()}) {
    b->gameObject().SetActive(false);
  }
  return ui;
}

// An empty cell with no children. It borrows the notice component so that the list still gets a
// RecyclingCell to work with.
engine::RecyclingCell& BuildBlankCell(RectTransform& parent) {
  GameObject& root = GameObject::CreateUI("Blank", &parent);
  return root.AddComponent<SongUITextNotice>();
}

// Returns a usable cell in every case: the prefab's own, or a blank one if the prefab cannot be
// instantiated or carries no OtherGamesAds. In the latter case the instance is destroyed first, so
// it does not linger under `parent`.
engine::RecyclingCell& BuildOtherGamesCell(RectTransform& parent) {
  if (GameObject* go = engine::Resources::Instantiate(kOtherGamesAdsResource, &parent)) {
    if (auto* cell = go->GetComponent<OtherGamesAds>()) return *cell;
    engine::Destroy(*go);
  }
  return BuildBlankCell(parent);
}

engine::RecyclingCell& BuildRankingRow(RectTransform& parent) {
  GameObject& root = GameObject::CreateUI("PlayerRankingUI", &parent);
  auto& ui = root.AddComponent<PlayerRankingUI>();
  UiImage& card = UiKit::CreatePanel("Card", &root.transform(), UiPalette::surfaceRaised, UiMetrics::cardRadius, false);
  card.rectTransform().Stretch(16, 12, 16, 12);
  // The gold disc and the rank label share one position and size, and the label is built second so
  // that the number reads on top of the disc.
  UiImage& top = Shape("IconTop", &card.transform(), kGold, 34, {0, 0.5f}, {24, 0}, {68, 68});
  ui.iconTop = &top;
  ui.rankText = &Label("Rank", &card.transform(), "", UiType::heading, UiPalette::textPrimary, TextAnchor::MiddleCenter,
                       true, {0, 0.5f}, {24, 0}, {68, 68});
  // Name and score form two lines around the row's middle: the name covers 2 to 34 units above it
  // and the score 6 to 34 below. Both start at 112, which is 20 clear of the disc's right edge at
  // 92.
  ui.userNameText = &Label("Name", &card.transform(), "", UiType::body, UiPalette::textPrimary, TextAnchor::MiddleLeft,
                           true, {0, 0.5f}, {112, 18}, {360, 32});
  ui.scoreText = &Label("Score", &card.transform(), "", UiType::caption, UiPalette::textSecondary,
                        TextAnchor::MiddleLeft, false, {0, 0.5f}, {112, -20}, {360, 28});
  return ui;
}

}  // namespace kelvora::home
