// SPDX-License-Identifier: MIT
// Builder of the "TamvoloGame" scene.
#include "scenes/tamvolo_game.h"

#include <cmath>
#include <string>

#include "audio/button_sound.h"
#include "core/game_config.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/camera.h"
#include "engine/render/particle_system.h"
#include "engine/render/renderers.h"
#include "engine/render/world_backdrop.h"
#include "engine/ui/kit.h"
#include "game/mouse_drag.h"
#include "game/text_bonus_effect.h"
#include "game/tmv_basket_ball.h"
#include "game/tmv_basket_ball_controller.h"
#include "game/tmv_basket_ball_ring.h"
#include "game/tmv_game_controller.h"
#include "game/tmv_game_result_ui.h"
#include "game/tmv_game_revival_ui.h"
#include "game/tmv_game_ui.h"
#include "game/tmv_main_controller.h"
#include "game/tmv_main_ui.h"
#include "game/tmv_music_controller.h"
#include "game/tmv_play_effects.h"
#include "platform/share_script.h"
#include "scenes/ads_resources.h"
#include "scenes/scene_kit.h"
#include "scenes/tamvolo_pause.h"
#include "ui/canvas_scale_match_modifier.h"
#include "ui/popup_window_manager.h"
#include "ui/time_count_down.h"
#include "ui/toast.h"

namespace kelvora {

namespace {

using namespace scene_kit;
using engine::Vector3;
using M = TamvoloGameMetrics;

// The interface is laid out on a 1242-wide reference (the full progress bar is 1165 units);
// the toolkit's type scale is for a 640-wide one.
constexpr Vector2 kReference{1242, 2208};
constexpr float kUiScale = 1242.0f / 640.0f;


// The interface is laid out around the middle of the screen.
constexpr Vector2 kMiddle{0.5f, 0.5f};

GameObject& Quad(const std::string& name, Transform* parent, Vector3 position, Vector2 size, Color color,
                 bool horizontal, int order) {
  GameObject& go = GameObject::Create(name, parent);
  go.transform().localPosition = position;
  auto& quad = go.AddComponent<engine::QuadRenderer>();
  quad.size = size;
  quad.color = color;
  quad.horizontal = horizontal;
  quad.sortingOrder = order;
  return go;
}

GameObject& Sprite(const std::string& name, Transform* parent, Vector3 position, Vector2 size, Color color,
                   engine::BlendMode blend, int order, bool flat) {
  GameObject& go = GameObject::Create(name, parent);
  go.transform().localPosition = position;
  // Flat spots lie on the floor: the sprite's XY plane turned onto XZ.
  if (flat) go.transform().SetLocalEulerAngles({90, 0, 0});
  auto& sprite = go.AddComponent<engine::SpriteRenderer>();
  sprite.sprite = SoftDiscTexture();
  sprite.size = size;
  sprite.color = color;
  sprite.billboard = false;
  sprite.blend = blend;
  sprite.sortingOrder = order;
  return go;
}

// A flat strip; one cell, as a plain colour needs no subdivision for perspective.
GameObject& Strip(const std::string& name, Transform* parent, Vector3 position, Vector2 size, Color color, int order,
                  bool horizontal = true) {
  GameObject& go = Quad(name, parent, position, size, color, horizontal, order);
  go.GetComponent<engine::QuadRenderer>()->subdivisions = 1;
  return go;
}

// The court at night: an arena backdrop with stands and a backboard over the far end, a floor
// fading into the dark with lane markings and cross lines for depth, and soft lights that flare
// on the beat. Visual only; shaken on every score.
GameObject& BuildCourt(TMVBeatLights& lights) {
  GameObject& court = GameObject::Create("Background");
  Transform* c = &court.transform();

  // The arena: a dark wall, tiers of stands with a scatter of dim crowd lights.
  // Plain colours throughout: a software renderer fills a one-colour triangle several times
  // faster than a shaded one, and these cover most of the screen.
  Strip("Wall", c, {0, 3, 16}, {70, 20}, Color::FromRGBA8(0x08, 0x0B, 0x20), -40, false);
  for (int tier = 0; tier < 4; ++tier) {
    const float y = -2.2f + tier * 1.55f;
    const std::uint8_t shade = static_cast<std::uint8_t>(0x18 - tier * 3);
    Strip("Stand" + std::to_string(tier), c, {0, y, 15.6f - tier * 0.05f}, {70, 1.25f},
          Color::FromRGBA8(shade, static_cast<std::uint8_t>(shade + 4), static_cast<std::uint8_t>(shade + 0x1C)),
          -39, false);
  }
  std::uint32_t seed = 0x9E3779B9u;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return static_cast<float>(seed % 10000) / 10000.0f;
  };
  const Color crowd[3] = {Color::FromRGBA8(0x7A, 0x8C, 0xFF, 0x70), Color::FromRGBA8(0xFF, 0x7A, 0xC8, 0x60),
                          Color::FromRGBA8(0xFF, 0xD0, 0x80, 0x58)};
  for (int i = 0; i < 56; ++i) {
    const float x = -22 + 44 * next(), y = -2.6f + 6.0f * next();
    Strip("CrowdLight" + std::to_string(i), c, {x, y, 15.4f}, {0.09f, 0.09f}, crowd[i % 3], -38, false);
  }

  // The backboard: a glassy board with a lit rim and a target square, its hoop and its post.
  Transform* board = &GameObject::Create("Backboard", c).transform();
  board->localPosition = {0, 0.9f, 12.6f};
  Strip("BoardRim", board, {0, 0, 0.02f}, {3.5f, 2.2f}, Color::FromRGBA8(0xFF, 0x8A, 0x3D, 0xD0), -33, false);
  Strip("BoardGlass", board, {0, 0, 0}, {3.3f, 2.0f}, Color::FromRGBA8(0x1C, 0x2A, 0x5A, 0xF0), -32, false);
  Strip("TargetTop", board, {0, 0.02f, -0.01f}, {1.1f, 0.06f}, Color::FromRGBA8(0xF4, 0xF6, 0xFF, 0xC0), -31, false);
  Strip("TargetLeft", board, {-0.52f, -0.36f, -0.01f}, {0.06f, 0.8f}, Color::FromRGBA8(0xF4, 0xF6, 0xFF, 0xC0), -31,
        false);
  Strip("TargetRight", board, {0.52f, -0.36f, -0.01f}, {0.06f, 0.8f}, Color::FromRGBA8(0xF4, 0xF6, 0xFF, 0xC0), -31,
        false);
  Strip("Post", board, {0, -3.2f, 0.3f}, {0.22f, 4.4f}, Color::FromRGBA8(0x2A, 0x33, 0x66), -34, false);
  GameObject& hoop = GameObject::Create("BoardHoop", board);
  hoop.transform().localPosition = {0, -0.85f, -0.45f};
  auto& hoopLook = hoop.AddComponent<engine::RingRenderer>();
  hoopLook.radius = 0.42f;
  hoopLook.thickness = 0.04f;
  hoopLook.segments = 24;
  hoopLook.sides = 4;
  hoopLook.color = Color::FromRGBA8(0xFF, 0x6A, 0x3C);
  hoopLook.sortingOrder = -30;

  // The floor: a wide dark apron, the court on it, fading into the dark towards the far end.
  Strip("Apron", c, {0, -3.92f, 4}, {80, 34}, Color::FromRGBA8(0x10, 0x14, 0x34), -22);
  Strip("Floor", c, {0, -3.9f, 5}, {7.2f, 14}, Color::FromRGBA8(0x1E, 0x25, 0x58), -21);
  // The far part of the court darker, for depth.
  Strip("FloorFar", c, {0, -3.895f, 9.5f}, {7.2f, 5}, Color(0.02f, 0.03f, 0.1f, 0.45f), -21);
  for (int lane = 0; lane < 5; ++lane) {
    // Where the ball lands: a bright mark at the near end of the lane.
    Strip("LaneTarget" + std::to_string(lane), c, {static_cast<float>(lane - 2), -3.885f, -0.1f}, {0.7f, 0.12f},
          Color::FromRGBA8(0x63, 0xE5, 0xFF, 0x50), -18);
  }
  for (int line = 0; line <= 5; ++line) {
    const bool edge = line == 0 || line == 5;
    Strip("LaneLine" + std::to_string(line), c, {line - 2.5f, -3.885f, 5.4f}, {edge ? 0.07f : 0.035f, 12.2f},
          edge ? Color::FromRGBA8(0xF4, 0xF6, 0xFF, 0xB0) : Color::FromRGBA8(0xF4, 0xF6, 0xFF, 0x40), -19);
  }
  // Cross lines every two units: the floor's depth at a glance.
  for (int i = 0; i < 6; ++i) {
    Strip("CrossLine" + std::to_string(i), c, {0, -3.887f, 1.2f + i * 2.0f}, {5, 0.03f},
          Color::FromRGBA8(0xF4, 0xF6, 0xFF, 0x22), -19);
  }
  // The line the balls land on.
  Strip("LandingLine", c, {0, -3.88f, -0.1f}, {5.2f, 0.07f}, UiPalette::accent.WithAlpha(0.75f), -18);

  // Soft lights: two spots high on the stands, two pools on the floor; they flare on the beat.
  struct LightSpec {
    const char* name;
    Vector3 at;
    Vector2 size;
    Color color;
    bool flat;
    float rest;
  };
  const LightSpec specs[] = {
      {"SpotLeft", {-6.5f, 6.5f, 15.2f}, {6.5f, 6.5f}, Color::FromRGBA8(0x8A, 0x5C, 0xFF, 0x90), false, 0.4f},
      {"SpotRight", {6.5f, 6.5f, 15.2f}, {6.5f, 6.5f}, Color::FromRGBA8(0x3C, 0xC8, 0xFF, 0x90), false, 0.4f},
      {"BoardGlow", {0, 0.9f, 12.7f}, {5.5f, 3.6f}, Color::FromRGBA8(0xFF, 0x8A, 0x3D, 0x50), false, 0.3f},
      {"PoolFar", {0, -3.86f, 9}, {6, 4.5f}, Color::FromRGBA8(0x8A, 0x5C, 0xFF, 0x50), true, 0.35f},
      {"PoolNear", {0, -3.86f, 1}, {5.5f, 2.6f}, Color::FromRGBA8(0xFF, 0x8A, 0x3D, 0x38), true, 0.3f},
  };
  // Nothing else in the court moves on its own: it is drawn once as a picture, the lights added over it.
  auto& backdrop = court.AddComponent<engine::WorldBackdrop>();
  for (const LightSpec& l : specs) {
    GameObject& go = Sprite(l.name, c, l.at, l.size, l.color, engine::BlendMode::Additive, l.flat ? -17 : -35, l.flat);
    lights.lights.push_back({go.GetComponent<engine::SpriteRenderer>(), l.color, l.rest});
    backdrop.lights.emplace_back(go.GetComponent<engine::SpriteRenderer>());
  }
  return court;
}

engine::ParticleSystem& Burst(const std::string& name, Transform* parent, Color from, Color to, float speed,
                              float size, std::uint32_t seed) {
  GameObject& go = GameObject::Create(name, parent);
  auto& ps = go.AddComponent<engine::ParticleSystem>();
  ps.shape = engine::ParticleSystem::Shape::Cone;
  ps.coneAngle = 70;
  ps.shapeRadius = M::kRimRadius;
  ps.lifetime = 0.55f;
  ps.startSpeed = speed;
  ps.startSpeedMin = speed * 0.4f;
  ps.gravity = {0, -6, 0};
  ps.startSize = size;
  ps.endSize = size * 0.2f;
  ps.startColor = from;
  ps.endColor = to;
  ps.blend = engine::BlendMode::Additive;
  ps.seed = seed;
  ps.sortingOrder = 20;
  return ps;
}

TMVBasketBallRing& BuildRing(engine::Camera& camera) {
  GameObject& holder = GameObject::Create("RingHolder");
  holder.transform().localPosition = TMVBasketBallRing::kHolderRestPosition;
  holder.AddComponent<MouseDrag>().camera = &camera;

  GameObject& ringObject = GameObject::Create("Ring", &holder.transform());
  auto& look = ringObject.AddComponent<engine::RingRenderer>();
  look.radius = M::kRimRadius;
  look.thickness = M::kRimThickness;
  look.color = Color::FromRGBA8(0xFF, 0x5A, 0x3C);
  look.segments = 64;
  auto& ring = ringObject.AddComponent<TMVBasketBallRing>();

  for (int i = 0; i < M::kRimPieces; ++i) {
    const float a = 2 * engine::kPi * static_cast<float>(i) / M::kRimPieces;
    GameObject& piece = GameObject::Create("Rim" + std::to_string(i), &ringObject.transform());
    piece.tag = "Ring";
    piece.transform().localPosition = {M::kRimRadius * std::cos(a), 0, M::kRimRadius * std::sin(a)};
    auto& sphere = piece.AddComponent<engine::SphereCollider>();
    sphere.radius = M::kRimThickness;
    // A dead rim: a ball that touches it goes where the rim's push sends it, not where a bounce
    // off one of the rim's pieces would.
    sphere.material.bounciness = 0;
    sphere.material.friction = 0.3f;
  }
  auto mark = [&](const char* name, float x) {
    GameObject& m = GameObject::Create(name, &ringObject.transform());
    m.transform().localPosition = {x, 0, 0};
    return engine::Ref<Transform>(&m.transform());
  };
  ring.posLeft1 = mark("PosLeft1", -(M::kRimRadius + M::kRimThickness));
  ring.posLeft2 = mark("PosLeft2", -(M::kRimRadius - M::kRimThickness));
  ring.posRight2 = mark("PosRight2", M::kRimRadius - M::kRimThickness);
  ring.posRight1 = mark("PosRight1", M::kRimRadius + M::kRimThickness);

  // Below the ring's plane and narrower than the opening less a ball, so a ball resting on the
  // rim never touches it and one that drops through always does.
  GameObject& point = GameObject::Create("RingPoint", &ringObject.transform());
  point.tag = "RingPoint";
  point.transform().localPosition = {0, -0.35f, 0};
  auto& trigger = point.AddComponent<engine::BoxCollider>();
  trigger.isTrigger = true;
  trigger.size = {0.3f, 0.3f, 0.3f};

  ring.particle = &Burst("ParticlePerfect", &ringObject.transform(), Color::FromRGBA8(0xFF, 0xD2, 0x3A),
                         Color::FromRGBA8(0xFF, 0x6A, 0x00, 0), 4.5f, 0.16f, 7);
  // The flash on a perfect: a glow on the floor of the ring and the rim lit up for a moment.
  GameObject& glow = Sprite("PerfectGlow", &ringObject.transform(), {0, 0, 0}, {2.6f, 2.6f},
                            Color::FromRGBA8(0xFF, 0xE0, 0x70, 0), engine::BlendMode::Additive, 19, true);
  auto& flash = ringObject.AddComponent<TMVRingFlash>();
  flash.glow = glow.GetComponent<engine::SpriteRenderer>();
  flash.rim = &look;

  ring.particleSmall = &Burst("ParticleSmall", &ringObject.transform(), Color::FromRGBA8(0xB8, 0xEE, 0xFF),
                              Color::FromRGBA8(0x63, 0xE5, 0xFF, 0), 2.5f, 0.1f, 11);
  return ring;
}

engine::UiShape& Shape(const std::string& name, Transform* parent, engine::UiShape::Kind kind, Color color,
                       Vector2 position, Vector2 size) {
  GameObject& go = UiKit::CreateRect(name, parent, {0.5f, 0.5f}, position, size).gameObject();
  auto& shape = go.AddComponent<engine::UiShape>();
  shape.kind = kind;
  shape.color = color;
  shape.raycastTarget = false;
  return shape;
}

constexpr Color kGold = Color::FromRGBA8(0xFF, 0xCE, 0x00);

// A star mark: a dim socket with the lit star (`slot`, hidden until earned) on it.
void StarMark(const std::string& name, Transform* parent, Vector2 position, float size, engine::Ref<GameObject>* slot) {
  engine::UiShape& socket = Shape(name + "Socket", parent, engine::UiShape::Kind::Star, Color(1, 1, 1, 0.16f),
                                  position, {size, size});
  engine::UiShape& star = Shape(name, &socket.transform(), engine::UiShape::Kind::Star, kGold, {0, 0}, {size, size});
  star.outlineWidth = size * 0.05f;
  star.outlineColor = Color::FromRGBA8(0xB8, 0x6A, 0x00);
  star.gameObject().SetActive(false);
  *slot = &star.gameObject();
}

// The top of the screen stays above the balls' highest arc, so nothing flies over the score.
constexpr float kBarY = -92;
constexpr float kScoreY = -215;

TMVGameUI& BuildGameUI(Transform& canvas) {
  GameObject& root = UiKit::CreateStretched("GameUI", &canvas).gameObject();
  auto& ui = root.AddComponent<TMVGameUI>();

  // The bar: a track, the filled part grown from the left, and a star at each threshold.
  auto& track = UiKit::CreatePanel("ProgressTrack", &root.transform(), UiPalette::surfaceSunken, 13, false);
  auto& trackRt = track.rectTransform();
  trackRt.anchorMin = trackRt.anchorMax = {0.5f, 1};
  trackRt.anchoredPosition = {0, kBarY};
  trackRt.sizeDelta = {ui.progressWidth, 26};
  track.outlineWidth = 2;
  track.outlineColor = Color(1, 1, 1, 0.1f);
  auto& fill = UiKit::CreatePanel("ProgressStar", &track.transform(), UiPalette::accent, 13, false);
  auto& fillRt = fill.rectTransform();
  Place(fillRt, {0, 0.5f}, {0, 0}, {0, 26});
  ui.progressStar = &fillRt;
  const GameConfig& config = GameConfig::Current();
  const int percents[3] = {config.PERCENT_STAR_1, config.PERCENT_STAR_2, config.PERCENT_STAR_3};
  engine::Ref<GameObject>* slots[3] = {&ui.star1, &ui.star2, &ui.star3};
  for (int i = 0; i < 3; ++i) {
    // The last mark sits just inside the bar's end so that it is never cut by the screen edge.
    const float x = ui.progressWidth * std::min(percents[i], 100) / 100.0f - ui.progressWidth / 2 - (i == 2 ? 36 : 0);
    StarMark("Star" + std::to_string(i + 1), &track.transform(), {x, 0}, 86, slots[i]);
  }

  engine::Text& score = UiKit::CreateLabel("ScoreText", &root.transform(), "0", UiType::display * kUiScale * 1.4f,
                                           UiPalette::textPrimary, engine::TextAnchor::MiddleCenter,
                                           engine::FontStyle::Bold);
  auto& scoreRt = Rt(score.gameObject());
  scoreRt.anchorMin = scoreRt.anchorMax = {0.5f, 1};
  scoreRt.anchoredPosition = {0, kScoreY};
  scoreRt.sizeDelta = {600, 150};
  ui.scoreText = &score;

  // The streak, beside the score while two or more perfects run.
  auto& badge = UiKit::CreatePanel("StreakBadge", &root.transform(), Color::FromRGBA8(0xFF, 0x8A, 0x3D, 0x30), 36,
                                   false);
  auto& badgeRt = badge.rectTransform();
  badgeRt.anchorMin = badgeRt.anchorMax = {0.5f, 1};
  badgeRt.anchoredPosition = {400, kScoreY};
  badgeRt.sizeDelta = {290, 72};
  badge.outlineWidth = 3;
  badge.outlineColor = UiPalette::accent.WithAlpha(0.8f);
  engine::Text& streak = UiKit::CreateLabel("StreakText", &badge.transform(), "", UiType::heading * kUiScale * 0.9f,
                                            Color::FromRGBA8(0xFF, 0xC2, 0x6A), engine::TextAnchor::MiddleCenter,
                                            engine::FontStyle::Bold);
  Place(streak.rectTransform(), kMiddle, {0, 0}, {280, 72});
  streak.horizontalOverflow = engine::HorizontalWrapMode::Overflow;
  badge.gameObject().SetActive(false);
  auto& badgeEffect = root.AddComponent<TMVStreakBadge>();
  badgeEffect.badge = &badge.gameObject();
  badgeEffect.label = &streak;

  // The song, named during the lead-in, on a soft dark band so it reads over the arena.
  auto& banner = root.AddComponent<TMVSongTitleBanner>();
  auto& band = UiKit::CreatePanel("SongBand", &root.transform(), Color(0.02f, 0.03f, 0.1f, 0.55f), 40, false);
  auto& bandRt = band.rectTransform();
  bandRt.anchorMin = bandRt.anchorMax = {0.5f, 1};
  bandRt.anchoredPosition = {0, -435};
  bandRt.sizeDelta = {1000, 190};
  band.raycastTarget = false;
  banner.band = &band;
  engine::Text& title = UiKit::CreateLabel("SongTitle", &root.transform(), "", UiType::title * kUiScale,
                                           UiPalette::textPrimary, engine::TextAnchor::MiddleCenter,
                                           engine::FontStyle::Bold);
  auto& titleRt = Rt(title.gameObject());
  titleRt.anchorMin = titleRt.anchorMax = {0.5f, 1};
  titleRt.anchoredPosition = {0, -400};
  titleRt.sizeDelta = {1150, 100};
  engine::Text& singer = UiKit::CreateLabel("SongSinger", &root.transform(), "", UiType::heading * kUiScale,
                                            UiPalette::textSecondary, engine::TextAnchor::MiddleCenter);
  auto& singerRt = Rt(singer.gameObject());
  singerRt.anchorMin = singerRt.anchorMax = {0.5f, 1};
  singerRt.anchoredPosition = {0, -480};
  singerRt.sizeDelta = {1150, 70};
  banner.title = &title;
  banner.singer = &singer;

  engine::Text& loading = UiKit::CreateLabel("LoadingText", &root.transform(),
                                             config.GetGameString(GameConfig::GAME_STRING::LOADING_TEXT_1),
                                             UiType::heading * kUiScale, UiPalette::textSecondary,
                                             engine::TextAnchor::MiddleCenter);
  loading.rectTransform().sizeDelta = {1100, 120};
  loading.rectTransform().anchoredPosition = {0, 200};
  ui.loadingTextObj = &loading.gameObject();

  GameObject& bonus = UiKit::CreateRect("ScoreBonusText", &root.transform(), {0.5f, 0.5f}, {0, 0}, {10, 10})
                          .gameObject();
  auto& effect = bonus.AddComponent<TextBonusEffect>();
  // A soft glow behind the grade (created first, so drawn first); it follows the label.
  auto& glow = UiKit::CreatePanel("Glow", &bonus.transform(), Color::clear(), 45, true);
  Place(glow.rectTransform(), kMiddle, {0, 0}, {520, 90});
  glow.shadowBlur = 70;
  glow.shadowOffset = {0, 0};
  glow.raycastTarget = false;
  glow.gameObject().SetActive(false);
  engine::Text& bonusLabel = UiKit::CreateLabel("MainText", &bonus.transform(), "", UiType::display * kUiScale,
                                                Color::white(), engine::TextAnchor::MiddleCenter,
                                                engine::FontStyle::Bold);
  bonusLabel.rectTransform().sizeDelta = {1000, 150};
  bonusLabel.transform().localScale = Vector3::zero();
  effect.mainText = &bonusLabel;
  effect.glow = &glow;
  ui.scoreBonusText = &effect;
  return ui;
}

TMVMainUI& BuildMainUI(Transform& canvas) {
  GameObject& root = UiKit::CreateStretched("MainUI", &canvas).gameObject();
  auto& mainUI = root.AddComponent<TMVMainUI>();
  auto& panel = UiKit::CreatePanel("HintPanel", &root.transform(), UiPalette::toast, 48, true);
  auto& panelRt = panel.rectTransform();
  panelRt.anchorMin = panelRt.anchorMax = {0.5f, 0};
  panelRt.anchoredPosition = {0, 390};
  panelRt.sizeDelta = {980, 380};
  panel.outlineWidth = 2;
  const GameConfig& config = GameConfig::Current();

  // The start control: a round button with a drawn play triangle, so the glyph reads at any size.
  engine::Button& start = UiKit::CreateButton("StartButton", &panel.transform(), "");
  auto& startRt = static_cast<engine::RectTransform&>(start.transform());
  startRt.sizeDelta = {200, 200};
  startRt.anchoredPosition = {0, 55};
  if (auto* face = start.gameObject().GetComponent<engine::UiImage>()) face->cornerRadius = 100;
  Shape("PlayGlyph", &start.transform(), engine::UiShape::Kind::PlayTriangle, UiPalette::textOnAccent, {10, 0},
        {110, 110});
  engine::Ref<TMVMainUI> ref(&mainUI);
  start.onClick.AddListener([ref] {
    if (ref) ref->StartNewGame();
  });

  // One line of hint, with a finger mark sliding along a track under it to show the drag.
  engine::Text& hint = UiKit::CreateLabel(
      "HoldAndDrag", &panel.transform(),
      config.GetGameString(GameConfig::GAME_STRING::HOLD_AND_DRAG),
      UiType::heading * kUiScale, UiPalette::textPrimary, engine::TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  Place(hint.rectTransform(), kMiddle, {0, -90}, {900, 80});
  auto& dragTrack = UiKit::CreatePanel("DragTrack", &panel.transform(), Color(1, 1, 1, 0.12f), 6, false);
  Place(dragTrack.rectTransform(), kMiddle, {0, -150}, {420, 12});
  auto& finger = UiKit::CreatePanel("DragMark", &dragTrack.transform(), UiPalette::accent, 22, false);
  Place(finger.rectTransform(), kMiddle, {0, 0}, {44, 44});
  finger.outlineWidth = 4;
  finger.outlineColor = Color(1, 1, 1, 0.7f);
  auto& drag = panel.gameObject().AddComponent<TMVDragHint>();
  drag.marker = &finger.rectTransform();
  drag.reach = 190;
  return mainUI;
}

engine::Button& ScreenButton(const std::string& name, Transform* parent, const std::string& label,
                             UiKit::ButtonKind kind, Vector2 position, float width) {
  engine::Button& button = UiKit::CreateButton(name, parent, label, kind);
  Place(Rt(button.gameObject()), kMiddle, position, {width, engine::UiMetrics::buttonHeight * kUiScale});
  // The kit sizes its label for the 640-wide reference.
  if (auto* text = button.gameObject().GetComponentInChildren<engine::Text>(true)) text->fontSize *= kUiScale;
  return button;
}

// Three star marks side by side, centred on `y` of `parent`, the middle one a little higher.
void StarRow(Transform* parent, float y, float size, engine::Ref<GameObject>* slots[3]) {
  for (int i = 0; i < 3; ++i) {
    const float x = (i - 1) * size * 1.15f;
    const float lift = i == 1 ? size * 0.2f : 0;
    const float s = i == 1 ? size * 1.15f : size;
    StarMark("Star" + std::to_string(i + 1), parent, {x, y + lift}, s, slots[i]);
  }
}

TMVGameRevivalUI& BuildRevivalUI(Transform& canvas) {
  GameObject& root = UiKit::CreateStretched("GameRevivalUI", &canvas).gameObject();
  UiKit::CreateBackdrop("Backdrop", &root.transform());
  auto& revival = root.AddComponent<TMVGameRevivalUI>();
  auto& panel = UiKit::CreatePanel("Panel", &root.transform(), UiPalette::surface,
                                   engine::UiMetrics::panelRadius * kUiScale, true);
  Place(panel.rectTransform(), kMiddle, {0, 40}, {980, 1060});
  Transform* p = &panel.transform();

  engine::Text& song = UiKit::CreateLabel("SongNameText", p, "", UiType::title * kUiScale, UiPalette::textPrimary,
                                          engine::TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  Place(song.rectTransform(), kMiddle, {0, 380}, {900, 110});
  revival.songNameText = &song;

  // The countdown in an accent ring.
  auto& ring = UiKit::CreatePanel("CountDownRing", p, UiPalette::accent, 170, false);
  Place(ring.rectTransform(), kMiddle, {0, 60}, {340, 340});
  auto& inner = UiKit::CreatePanel("CountDownFace", &ring.transform(), UiPalette::surfaceSunken, 152, false);
  Place(inner.rectTransform(), kMiddle, {0, 0}, {304, 304});
  engine::Text& count = UiKit::CreateLabel("TimeRemainText", &inner.transform(), "3", UiType::display * kUiScale * 1.6f,
                                           UiPalette::textPrimary, engine::TextAnchor::MiddleCenter,
                                           engine::FontStyle::Bold);
  Place(count.rectTransform(), kMiddle, {0, 0}, {300, 200});
  auto& countdown = count.gameObject().AddComponent<TimeCountDown>();
  countdown.text = &count;
  revival.timeRemainText = &countdown;

  engine::Ref<TMVGameRevivalUI> ref(&revival);
  const GameConfig& config = GameConfig::Current();
  engine::Button& watch =
      ScreenButton("RevivalButton", p, config.GetGameString(GameConfig::GAME_STRING::BUTTON_CONTINUE),
                   UiKit::ButtonKind::Primary, {0, -230}, 700);
  // Continue is paid for with a rewarded advertisement: the button says so before it is pressed.
  auto& adTag = UiKit::CreatePanel("AdTag", &watch.transform(), UiPalette::textOnAccent.WithAlpha(0.85f), 24, false);
  Place(adTag.rectTransform(), kMiddle, {-270, 0}, {96, 52});
  engine::Text& adText = UiKit::CreateLabel("AdTagText", &adTag.transform(), "AD", UiType::caption * kUiScale,
                                            UiPalette::accent, engine::TextAnchor::MiddleCenter,
                                            engine::FontStyle::Bold);
  Place(adText.rectTransform(), kMiddle, {0, 0}, {96, 52});
  engine::Text& adNote = UiKit::CreateLabel("AdNote", p, "Continue plays a short ad", UiType::caption * kUiScale,
                                            UiPalette::textSecondary, engine::TextAnchor::MiddleCenter);
  Place(adNote.rectTransform(), kMiddle, {0, -330}, {900, 60});
  watch.onClick.AddListener([ref] {
    if (ref) ref->OnRevival();
  });
  engine::Button& exit = ScreenButton("ExitButton", p, config.GetGameString(GameConfig::GAME_STRING::BUTTON_NO_THANKS),
                                      UiKit::ButtonKind::Ghost, {0, -430}, 700);
  exit.onClick.AddListener([ref] {
    if (ref) ref->OnExit();
  });
  revival.exitButton = &exit.gameObject();
  root.SetActive(false);
  return revival;
}

TMVGameResultUI& BuildResultUI(Transform& canvas) {
  GameObject& root = UiKit::CreateStretched("GameResultUI", &canvas).gameObject();
  UiKit::CreateBackdrop("Backdrop", &root.transform());
  auto& result = root.AddComponent<TMVGameResultUI>();
  auto& panel = UiKit::CreatePanel("Panel", &root.transform(), UiPalette::surface,
                                   engine::UiMetrics::panelRadius * kUiScale, true);
  // Tall enough that the last button sits inside the card with a margin.
  Place(panel.rectTransform(), kMiddle, {0, -30}, {1040, 1640});
  Transform* p = &panel.transform();

  engine::Text& song = UiKit::CreateLabel("SongNameText", p, "", UiType::title * kUiScale, UiPalette::textPrimary,
                                          engine::TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  Place(song.rectTransform(), kMiddle, {0, 690}, {960, 110});
  result.songNameText = &song;

  engine::Ref<GameObject>* slots[3] = {&result.star1, &result.star2, &result.star3};
  StarRow(p, 490, 170, slots);

  engine::Text& score = UiKit::CreateLabel("ScoreText", p, "0", UiType::display * kUiScale * 1.8f,
                                           UiPalette::textPrimary, engine::TextAnchor::MiddleCenter,
                                           engine::FontStyle::Bold);
  Place(score.rectTransform(), kMiddle, {0, 270}, {960, 200});
  result.scoreText = &score;
  engine::Text& counting = UiKit::CreateLabel("ScoreCount", p, "0", UiType::display * kUiScale * 1.8f,
                                              UiPalette::textPrimary, engine::TextAnchor::MiddleCenter,
                                              engine::FontStyle::Bold);
  Place(counting.rectTransform(), kMiddle, {0, 270}, {960, 200});
  counting.gameObject().SetActive(false);
  engine::Text& best = UiKit::CreateLabel("BestScoreText", p, "", UiType::heading * kUiScale,
                                          UiPalette::textSecondary, engine::TextAnchor::MiddleCenter);
  Place(best.rectTransform(), kMiddle, {0, 140}, {960, 90});
  result.bestScoreText = &best;

  // The run in four numbers: balls of each grade and the longest perfect streak.
  auto& details = UiKit::CreatePanel("RunDetails", p, UiPalette::surfaceSunken, 36, false);
  Place(details.rectTransform(), kMiddle, {0, -20}, {920, 170});
  auto& effect = root.AddComponent<TMVResultCardEffect>();
  struct Column {
    const char* name;
    const char* caption;
    Color color;
    engine::Ref<engine::Text>* slot;
  };
  const Column columns[4] = {{"Perfect", "Perfect", Color(1, 0.80784315f, 0, 1), &effect.perfectText},
                             {"Good", "Good", Color(0.49019608f, 1, 0, 1), &effect.goodText},
                             {"Cool", "Cool", Color(0.3882353f, 0.8980392f, 1, 1), &effect.coolText},
                             {"Streak", "Best streak", UiPalette::accent, &effect.streakText}};
  for (int i = 0; i < 4; ++i) {
    const float x = -345 + i * 230.0f;
    engine::Text& value = UiKit::CreateLabel(std::string(columns[i].name) + "Count", &details.transform(), "0",
                                             UiType::title * kUiScale, columns[i].color,
                                             engine::TextAnchor::MiddleCenter, engine::FontStyle::Bold);
    Place(value.rectTransform(), kMiddle, {x, 22}, {220, 80});
    engine::Text& caption = UiKit::CreateLabel(std::string(columns[i].name) + "Caption", &details.transform(),
                                               columns[i].caption, UiType::caption * kUiScale,
                                               UiPalette::textSecondary, engine::TextAnchor::MiddleCenter);
    Place(caption.rectTransform(), kMiddle, {x, -45}, {225, 50});
    *columns[i].slot = &value;
  }

  // The coins earned: a pill with a coin, shown only for a run with stars.
  auto& coins = UiKit::CreatePanel("CoinBox", p, UiPalette::surfaceSunken, 60, false);
  Place(coins.rectTransform(), kMiddle, {0, -190}, {420, 120});
  auto& coin = UiKit::CreatePanel("CoinIcon", &coins.transform(), kGold, 36, false);
  Place(coin.rectTransform(), kMiddle, {-50, 0}, {72, 72});
  coin.outlineWidth = 6;
  coin.outlineColor = Color::FromRGBA8(0xB8, 0x6A, 0x00);
  engine::Text& coinText = UiKit::CreateLabel("CoinText", &coins.transform(), "+0", UiType::heading * kUiScale,
                                              UiPalette::accent, engine::TextAnchor::MiddleLeft,
                                              engine::FontStyle::Bold);
  Place(coinText.rectTransform(), kMiddle, {115, 0}, {230, 100});
  result.coinText = &coinText;

  effect.scoreText = &score;
  effect.countText = &counting;
  effect.stars = {result.star1, result.star2, result.star3};
  result.cardEffect = &effect;

  engine::Ref<TMVGameResultUI> ref(&result);
  engine::Button& replay = ScreenButton("ReplayButton", p, "Replay", UiKit::ButtonKind::Primary, {0, -360}, 720);
  replay.onClick.AddListener([ref] {
    if (ref) ref->OnReplay();
  });
  engine::Button& home = ScreenButton("HomeButton", p, "Home", UiKit::ButtonKind::Secondary, {0, -520}, 720);
  home.onClick.AddListener([ref] {
    if (ref) ref->OnBackToMainMenu();
  });
  // Sharing the result: the capture of this screen with the game's share text.
  engine::Ref<ShareScript> share(&root.AddComponent<ShareScript>());
  engine::Button& shareButton = ScreenButton("ShareButton", p, "Share", UiKit::ButtonKind::Ghost, {0, -670}, 720);
  shareButton.onClick.AddListener([share] {
    if (share) share->Share();
  });
  root.SetActive(false);
  return result;
}

}  // namespace

GameObject& MakeTamvoloBall(Transform* parent) {
  GameObject& ball = GameObject::Create("BasketBall", parent);
  ball.tag = "Ball";
  auto& look = ball.AddComponent<engine::SphereRenderer>();
  look.radius = M::kBallRadius;
  look.color = Color::FromRGBA8(0xF0, 0x7A, 0x28);
  look.seams = true;
  look.sortingOrder = 5;
  auto& sphere = ball.AddComponent<engine::SphereCollider>();
  sphere.radius = M::kBallRadius;
  sphere.material.bounciness = 0;
  sphere.material.friction = 0.3f;
  auto& body = ball.AddComponent<engine::Rigidbody>();
  body.SetMass(M::kBallMass);
  body.SetAngularDrag(0.3f);
  auto& b = ball.AddComponent<TMVBasketBall>();
  b.easeType = engine::Ease::Linear;
  // Off the rim the ball moves across the lanes and up and down only: it keeps the depth of the
  // ring, where it touched, so where it lands across the rim (what the player steers) decides
  // its grade rather than its drift towards the player.
  b.flightConstraints = engine::RigidbodyConstraints::FreezePositionZ;

  GameObject& trail = GameObject::Create("TrailPerfect", &ball.transform());
  auto& ps = trail.AddComponent<engine::ParticleSystem>();
  ps.emissionRate = 90;
  ps.startSpeed = 0.15f;
  ps.shape = engine::ParticleSystem::Shape::Sphere;
  ps.lifetime = 0.45f;
  ps.gravity = {};
  ps.startSize = M::kBallRadius * 2.0f;
  ps.endSize = 0.02f;
  ps.startColor = Color::FromRGBA8(0xFF, 0xD0, 0x40, 0xB0);
  ps.endColor = Color::FromRGBA8(0xFF, 0x60, 0x00, 0);
  ps.blend = engine::BlendMode::Additive;
  ps.playOnAwake = true;
  ps.sortingOrder = 4;
  trail.SetActive(false);
  b.tTrailPefect = &trail;

  const Vector2 shadowSize{M::kBallRadius * 2.7f, M::kBallRadius * 2.15f};
  GameObject& shadow = Sprite("Shadow", &ball.transform(), {}, shadowSize, Color(0, 0, 0, 0.5f),
                              engine::BlendMode::Alpha, -16, true);
  shadow.AddComponent<TMVBallShadow>();
  return ball;
}

void BuildTamvoloGameScene() {
  GameObject& cameraObject = GameObject::Create("Main Camera");
  cameraObject.tag = "MainCamera";
  cameraObject.transform().localPosition = {0, 1.6f, -8.2f};
  cameraObject.transform().SetLocalEulerAngles({16, 0, 0});
  auto& camera = cameraObject.AddComponent<engine::Camera>();
  camera.fieldOfView = 58;
  camera.backgroundColor = UiPalette::backgroundBottom;

  GameObject& lightsObject = GameObject::Create("CourtLights");
  auto& lights = lightsObject.AddComponent<TMVBeatLights>();
  GameObject& court = BuildCourt(lights);
  GameObject& world = GameObject::Create("worldGame");

  GameObject& floor = GameObject::Create("Plane");
  floor.tag = "Plane";
  floor.transform().localPosition = {0, -4.4f, 5};
  // Far wider than the court, so a ball knocked off to the side still comes down on it.
  floor.AddComponent<engine::BoxCollider>().size = {40, 1, 26};

  // The miss zone: everything below the ring's score trigger near the player.
  GameObject& miss = GameObject::Create("CheckGameOver");
  miss.transform().localPosition = {0, -3.45f, -1.0f};
  auto& zone = miss.AddComponent<engine::BoxCollider>();
  zone.isTrigger = true;
  zone.size = {40, 0.3f, 5};

  TMVBasketBallRing& ring = BuildRing(camera);

  // A landscape window matches the height, so the portrait layout keeps its proportions.
  auto fit = [](engine::Canvas& canvas) {
    auto& match = canvas.gameObject().AddComponent<CanvasScaleMatchModifier>();
    match.referenceResolution = kReference;
    match.lastScreenWidth = -1;  // applied again with this reference at the first update
    return &canvas;
  };
  engine::Canvas& canvas = *fit(UiKit::CreateCanvas("GameCanvas", 0, kReference, 0));
  TMVGameUI& gameUI = BuildGameUI(canvas.transform());
  TMVMainUI& mainUI = BuildMainUI(canvas.transform());
  TMVGameRevivalUI& revivalUI = BuildRevivalUI(canvas.transform());
  TMVGameResultUI& resultUI = BuildResultUI(canvas.transform());
  TMVPauseUI& pauseUI = BuildPauseUI(canvas.transform(), kUiScale);
  engine::Canvas& popupCanvas = *fit(UiKit::CreateCanvas("PopupCanvas", 10, kReference, 0));
  auto& popups = GameObject::Create("PopupWindowManager").AddComponent<PopupWindowManager>();
  popups.popupWindownParentTransform = &popupCanvas.transform();
  // The rating prompt a three-star result may offer.
  popups.popupWindowTemplateList.push_back(UITemplate::FromResource(kRatePopupResource));
  // Toasts are laid out for the home screens' reference, so they read at the same size here.
  engine::Canvas& toastCanvas = ScaledCanvas("ToastCanvas", 20);
  UiKit::CreateStretched("ToastHolder", &toastCanvas.transform()).gameObject().AddComponent<ToastHolder>();

  // The scene controller first: its start loads the level that the game controller's start reads.
  GameObject& mainObject = GameObject::Create("TMVMainController");
  auto& mainController = mainObject.AddComponent<TMVMainController>();
  GameObject& gameObject = GameObject::Create("TMVGameController");
  auto& music = gameObject.AddComponent<TMVMusicController>();
  auto& balls = gameObject.AddComponent<TMVBasketBallController>();
  auto& game = gameObject.AddComponent<TMVGameController>();

  balls.worldGame = &world;
  balls.basketBallTemplate = MakeTamvoloBall;
  balls.gameController = &game;
  game.gameUI = &gameUI;
  game.ballController = &balls;
  game.ballRingController = &ring;
  game.musicController = &music;
  game.tBackground = &court.transform();
  mainController.mainUI = &mainUI;
  mainController.gameUI = &gameUI;
  mainController.gameController = &game;
  mainController.gameRevivalUI = &revivalUI;
  mainController.gameResultUI = &resultUI;
  mainController.pauseUI = &pauseUI;
  pauseUI.gameController = &game;
  mainController.popupWindowManager = &popups;
  popups.sceneController = &mainController;

  lights.musicController = &music;
  if (auto* flash = ring.gameObject().GetComponent<TMVRingFlash>()) flash->gameController = &game;
  if (auto* banner = gameUI.gameObject().GetComponent<TMVSongTitleBanner>()) {
    banner->gameController = &game;
    banner->musicController = &music;
  }
  if (auto* streak = gameUI.gameObject().GetComponent<TMVStreakBadge>()) streak->gameController = &game;
}

void RegisterTamvoloGameScene(engine::SceneManager& scenes) {
  scenes.Register(kTamvoloGameSceneName, [](engine::Scene& scene) {
    BuildTamvoloGameScene();
    AddButtonSounds(scene);
  });
}

}  // namespace kelvora
