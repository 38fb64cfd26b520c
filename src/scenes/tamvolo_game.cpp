// SPDX-License-Identifier: MIT
// Builder of the "TamvoloGame" scene.
#include "scenes/tamvolo_game.h"

#include <cmath>
#include <string>

#include "core/game_config.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/camera.h"
#include "engine/render/particle_system.h"
#include "engine/render/renderers.h"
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
#include "ui/popup_window_manager.h"
#include "ui/time_count_down.h"
#include "ui/toast.h"

namespace kelvora {

namespace {

using engine::Color;
using engine::GameObject;
using engine::Transform;
using engine::UiKit;
using engine::UiPalette;
using engine::UiType;
using engine::Vector2;
using engine::Vector3;
using M = TamvoloGameMetrics;

// The interface is laid out on a 1242-wide reference (the full progress bar is 1165 units);
// the toolkit's type scale is for a 640-wide one.
constexpr Vector2 kReference{1242, 2208};
constexpr float kUiScale = 1242.0f / 640.0f;

engine::RectTransform& Rt(GameObject& go) { return static_cast<engine::RectTransform&>(go.transform()); }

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

// The court: floor, five lanes, the far wall. Visual only; shaken on every score.
GameObject& BuildCourt() {
  GameObject& court = GameObject::Create("Background");
  Quad("Wall", &court.transform(), {0, 2, 14}, {30, 16}, Color::FromRGBA8(0x14, 0x1B, 0x3F), false, -30);
  Quad("Floor", &court.transform(), {0, -3.9f, 5}, {8, 22}, Color::FromRGBA8(0x1E, 0x27, 0x55), true, -20);
  for (int lane = 0; lane < 5; ++lane) {
    const Color c = lane % 2 == 0 ? Color::FromRGBA8(0x2A, 0x36, 0x70) : Color::FromRGBA8(0x24, 0x2F, 0x63);
    Quad("Lane" + std::to_string(lane), &court.transform(), {static_cast<float>(lane - 2), -3.89f, 5.4f},
         {0.92f, 12.2f}, c, true, -19);
  }
  // The near line the balls land on.
  Quad("LandingLine", &court.transform(), {0, -3.88f, -0.1f}, {5, 0.06f}, UiPalette::accentDim, true, -18);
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
    sphere.material.bounciness = 0.45f;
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
  ring.particleSmall = &Burst("ParticleSmall", &ringObject.transform(), Color::FromRGBA8(0xB8, 0xEE, 0xFF),
                              Color::FromRGBA8(0x63, 0xE5, 0xFF, 0), 2.5f, 0.1f, 11);
  return ring;
}

TMVGameUI& BuildGameUI(Transform& canvas) {
  GameObject& root = UiKit::CreateStretched("GameUI", &canvas).gameObject();
  auto& ui = root.AddComponent<TMVGameUI>();

  engine::Text& score = UiKit::CreateLabel("ScoreText", &root.transform(), "0", UiType::display * kUiScale * 1.4f,
                                           UiPalette::textPrimary, engine::TextAnchor::MiddleCenter,
                                           engine::FontStyle::Bold);
  auto& scoreRt = Rt(score.gameObject());
  scoreRt.anchorMin = scoreRt.anchorMax = {0.5f, 1};
  scoreRt.anchoredPosition = {0, -330};
  scoreRt.sizeDelta = {800, 160};
  ui.scoreText = &score;

  // The bar: a track, the filled part grown from the left, and a star at each threshold.
  auto& track = UiKit::CreatePanel("ProgressTrack", &root.transform(), UiPalette::surfaceSunken, 14, false);
  auto& trackRt = track.rectTransform();
  trackRt.anchorMin = trackRt.anchorMax = {0.5f, 1};
  trackRt.anchoredPosition = {0, -150};
  trackRt.sizeDelta = {ui.progressWidth, 28};
  auto& fill = UiKit::CreatePanel("ProgressStar", &track.transform(), UiPalette::accent, 14, false);
  auto& fillRt = fill.rectTransform();
  fillRt.anchorMin = fillRt.anchorMax = fillRt.pivot = {0, 0.5f};
  fillRt.anchoredPosition = {0, 0};
  fillRt.sizeDelta = {0, 28};
  ui.progressStar = &fillRt;
  const GameConfig* config = GameConfig::Instance();
  const int percents[3] = {config ? config->PERCENT_STAR_1 : 30, config ? config->PERCENT_STAR_2 : 60,
                           config ? config->PERCENT_STAR_3 : 100};
  engine::Ref<GameObject>* slots[3] = {&ui.star1, &ui.star2, &ui.star3};
  for (int i = 0; i < 3; ++i) {
    const float x = ui.progressWidth * std::min(percents[i], 100) / 100.0f - ui.progressWidth / 2;
    auto& socket = UiKit::CreatePanel("StarSocket" + std::to_string(i + 1), &track.transform(),
                                      UiPalette::surfaceRaised, 30, false);
    socket.rectTransform().anchoredPosition = {x, 0};
    socket.rectTransform().sizeDelta = {60, 60};
    auto& star = UiKit::CreatePanel("Star" + std::to_string(i + 1), &socket.transform(),
                                    Color::FromRGBA8(0xFF, 0xCE, 0x00), 26, true);
    star.rectTransform().sizeDelta = {52, 52};
    star.gameObject().SetActive(false);
    *slots[i] = &star.gameObject();
  }

  engine::Text& loading = UiKit::CreateLabel("LoadingText", &root.transform(),
                                             config ? config->GetGameString(GameConfig::GAME_STRING::LOADING_TEXT_1)
                                                    : std::string("Loading..."),
                                             UiType::heading * kUiScale, UiPalette::textSecondary,
                                             engine::TextAnchor::MiddleCenter);
  loading.rectTransform().sizeDelta = {1100, 120};
  loading.rectTransform().anchoredPosition = {0, 200};
  ui.loadingTextObj = &loading.gameObject();

  GameObject& bonus = UiKit::CreateRect("ScoreBonusText", &root.transform(), {0.5f, 0.5f}, {0, 0}, {10, 10})
                          .gameObject();
  auto& effect = bonus.AddComponent<TextBonusEffect>();
  engine::Text& bonusLabel = UiKit::CreateLabel("MainText", &bonus.transform(), "", UiType::display * kUiScale,
                                                Color::white(), engine::TextAnchor::MiddleCenter,
                                                engine::FontStyle::Bold);
  bonusLabel.rectTransform().sizeDelta = {1000, 150};
  bonusLabel.transform().localScale = Vector3::zero();
  effect.mainText = &bonusLabel;
  ui.scoreBonusText = &effect;
  return ui;
}

TMVMainUI& BuildMainUI(Transform& canvas) {
  GameObject& root = UiKit::CreateStretched("MainUI", &canvas).gameObject();
  auto& mainUI = root.AddComponent<TMVMainUI>();
  auto& panel = UiKit::CreatePanel("HintPanel", &root.transform(), UiPalette::toast, 40, true);
  auto& panelRt = panel.rectTransform();
  panelRt.anchorMin = panelRt.anchorMax = {0.5f, 0};
  panelRt.anchoredPosition = {0, 520};
  panelRt.sizeDelta = {900, 330};
  const GameConfig* config = GameConfig::Instance();
  engine::Text& hint = UiKit::CreateLabel(
      "HoldAndDrag", &panel.transform(),
      config ? config->GetGameString(GameConfig::GAME_STRING::HOLD_AND_DRAG) : std::string("Hold and drag"),
      UiType::heading * kUiScale, UiPalette::textPrimary, engine::TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  hint.rectTransform().sizeDelta = {840, 110};
  hint.rectTransform().anchoredPosition = {0, 80};
  engine::Button& start = UiKit::CreateButton("StartButton", &panel.transform(), "▶");
  auto& startRt = static_cast<engine::RectTransform&>(start.transform());
  startRt.sizeDelta = {360, engine::UiMetrics::buttonHeight * kUiScale};
  startRt.anchoredPosition = {0, -70};
  engine::Ref<TMVMainUI> ref(&mainUI);
  start.onClick.AddListener([ref] {
    if (ref) ref->StartNewGame();
  });
  return mainUI;
}

std::string GameText(GameConfig::GAME_STRING key, const char* fallback) {
  const GameConfig* config = GameConfig::Instance();
  return config ? config->GetGameString(key) : std::string(fallback);
}

engine::RectTransform& Place(engine::RectTransform& rt, Vector2 position, Vector2 size) {
  rt.anchorMin = rt.anchorMax = rt.pivot = {0.5f, 0.5f};
  rt.anchoredPosition = position;
  rt.sizeDelta = size;
  return rt;
}

engine::Button& ScreenButton(const std::string& name, Transform* parent, const std::string& label,
                             UiKit::ButtonKind kind, Vector2 position, float width) {
  engine::Button& button = UiKit::CreateButton(name, parent, label, kind);
  Place(Rt(button.gameObject()), position, {width, engine::UiMetrics::buttonHeight * kUiScale});
  // The kit sizes its label for the 640-wide reference.
  if (auto* text = button.gameObject().GetComponentInChildren<engine::Text>(true)) text->fontSize *= kUiScale;
  return button;
}

// Three stars in sockets, side by side, centred on `y` of `parent`.
void StarRow(Transform* parent, float y, float size, engine::Ref<GameObject>* slots[3]) {
  for (int i = 0; i < 3; ++i) {
    const float x = (i - 1) * size * 1.45f;
    const float lift = i == 1 ? size * 0.22f : 0;  // the middle star stands a little higher
    auto& socket = UiKit::CreatePanel("StarSocket" + std::to_string(i + 1), parent, UiPalette::surfaceSunken,
                                      size / 2, false);
    Place(socket.rectTransform(), {x, y + lift}, {size, size});
    auto& star = UiKit::CreatePanel("Star" + std::to_string(i + 1), &socket.transform(),
                                    Color::FromRGBA8(0xFF, 0xCE, 0x00), size * 0.42f, true);
    Place(star.rectTransform(), {0, 0}, {size * 0.84f, size * 0.84f});
    star.gameObject().SetActive(false);
    *slots[i] = &star.gameObject();
  }
}

TMVGameRevivalUI& BuildRevivalUI(Transform& canvas) {
  GameObject& root = UiKit::CreateStretched("GameRevivalUI", &canvas).gameObject();
  UiKit::CreateBackdrop("Backdrop", &root.transform());
  auto& revival = root.AddComponent<TMVGameRevivalUI>();
  auto& panel = UiKit::CreatePanel("Panel", &root.transform(), UiPalette::surface,
                                   engine::UiMetrics::panelRadius * kUiScale, true);
  Place(panel.rectTransform(), {0, 40}, {980, 1060});
  Transform* p = &panel.transform();

  engine::Text& song = UiKit::CreateLabel("SongNameText", p, "", UiType::title * kUiScale, UiPalette::textPrimary,
                                          engine::TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  Place(song.rectTransform(), {0, 380}, {900, 110});
  revival.songNameText = &song;

  // The countdown in an accent ring.
  auto& ring = UiKit::CreatePanel("CountDownRing", p, UiPalette::accent, 170, false);
  Place(ring.rectTransform(), {0, 60}, {340, 340});
  auto& inner = UiKit::CreatePanel("CountDownFace", &ring.transform(), UiPalette::surfaceSunken, 152, false);
  Place(inner.rectTransform(), {0, 0}, {304, 304});
  engine::Text& count = UiKit::CreateLabel("TimeRemainText", &inner.transform(), "3", UiType::display * kUiScale * 1.6f,
                                           UiPalette::textPrimary, engine::TextAnchor::MiddleCenter,
                                           engine::FontStyle::Bold);
  Place(count.rectTransform(), {0, 0}, {300, 200});
  auto& countdown = count.gameObject().AddComponent<TimeCountDown>();
  countdown.text = &count;
  revival.timeRemainText = &countdown;

  engine::Ref<TMVGameRevivalUI> ref(&revival);
  engine::Button& watch = ScreenButton("RevivalButton", p, "▶ " + GameText(GameConfig::GAME_STRING::BUTTON_CONTINUE,
                                                                           "Continue"),
                                       UiKit::ButtonKind::Primary, {0, -260}, 700);
  watch.onClick.AddListener([ref] {
    if (ref) ref->OnRevival();
  });
  engine::Button& exit = ScreenButton("ExitButton", p, GameText(GameConfig::GAME_STRING::BUTTON_NO_THANKS,
                                                                "No, thanks"),
                                      UiKit::ButtonKind::Ghost, {0, -410}, 700);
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
  Place(panel.rectTransform(), {0, 40}, {1040, 1500});
  Transform* p = &panel.transform();

  engine::Text& song = UiKit::CreateLabel("SongNameText", p, "", UiType::title * kUiScale, UiPalette::textPrimary,
                                          engine::TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  Place(song.rectTransform(), {0, 620}, {960, 110});
  result.songNameText = &song;

  engine::Ref<GameObject>* slots[3] = {&result.star1, &result.star2, &result.star3};
  StarRow(p, 400, 170, slots);

  engine::Text& score = UiKit::CreateLabel("ScoreText", p, "0", UiType::display * kUiScale * 1.8f,
                                           UiPalette::textPrimary, engine::TextAnchor::MiddleCenter,
                                           engine::FontStyle::Bold);
  Place(score.rectTransform(), {0, 130}, {960, 200});
  result.scoreText = &score;
  engine::Text& best = UiKit::CreateLabel("BestScoreText", p, "", UiType::heading * kUiScale,
                                          UiPalette::textSecondary, engine::TextAnchor::MiddleCenter);
  Place(best.rectTransform(), {0, -10}, {960, 90});
  result.bestScoreText = &best;

  // The coins earned: a pill with a coin, shown only for a run with stars.
  auto& coins = UiKit::CreatePanel("CoinBox", p, UiPalette::surfaceSunken, 60, false);
  Place(coins.rectTransform(), {0, -170}, {420, 120});
  auto& coin = UiKit::CreatePanel("CoinIcon", &coins.transform(), Color::FromRGBA8(0xFF, 0xCE, 0x00), 36, false);
  Place(coin.rectTransform(), {-50, 0}, {72, 72});
  engine::Text& coinText = UiKit::CreateLabel("CoinText", &coins.transform(), "+0", UiType::heading * kUiScale,
                                              UiPalette::accent, engine::TextAnchor::MiddleLeft,
                                              engine::FontStyle::Bold);
  Place(coinText.rectTransform(), {115, 0}, {230, 100});
  result.coinText = &coinText;

  engine::Ref<TMVGameResultUI> ref(&result);
  engine::Button& replay = ScreenButton("ReplayButton", p, "Replay", UiKit::ButtonKind::Primary, {0, -400}, 720);
  replay.onClick.AddListener([ref] {
    if (ref) ref->OnReplay();
  });
  engine::Button& home = ScreenButton("HomeButton", p, "Home", UiKit::ButtonKind::Secondary, {0, -560}, 720);
  home.onClick.AddListener([ref] {
    if (ref) ref->OnBackToMainMenu();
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
  sphere.material.bounciness = 0.45f;
  sphere.material.friction = 0.4f;
  auto& body = ball.AddComponent<engine::Rigidbody>();
  body.SetMass(M::kBallMass);
  body.SetAngularDrag(0.3f);
  auto& b = ball.AddComponent<TMVBasketBall>();
  b.easeType = engine::Ease::Linear;

  GameObject& trail = GameObject::Create("TrailPerfect", &ball.transform());
  auto& ps = trail.AddComponent<engine::ParticleSystem>();
  ps.emissionRate = 70;
  ps.startSpeed = 0.15f;
  ps.shape = engine::ParticleSystem::Shape::Sphere;
  ps.lifetime = 0.35f;
  ps.gravity = {};
  ps.startSize = M::kBallRadius * 1.6f;
  ps.endSize = 0.02f;
  ps.startColor = Color::FromRGBA8(0xFF, 0xD0, 0x40, 0xB0);
  ps.endColor = Color::FromRGBA8(0xFF, 0x60, 0x00, 0);
  ps.blend = engine::BlendMode::Additive;
  ps.playOnAwake = true;
  ps.sortingOrder = 4;
  trail.SetActive(false);
  b.tTrailPefect = &trail;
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

  GameObject& court = BuildCourt();
  GameObject& world = GameObject::Create("worldGame");

  GameObject& floor = GameObject::Create("Plane");
  floor.tag = "Plane";
  floor.transform().localPosition = {0, -4.4f, 5};
  floor.AddComponent<engine::BoxCollider>().size = {14, 1, 26};

  // The miss zone: everything below the ring's score trigger near the player.
  GameObject& miss = GameObject::Create("CheckGameOver");
  miss.transform().localPosition = {0, -3.45f, -1.0f};
  auto& zone = miss.AddComponent<engine::BoxCollider>();
  zone.isTrigger = true;
  zone.size = {14, 0.3f, 5};

  TMVBasketBallRing& ring = BuildRing(camera);

  engine::Canvas& canvas = UiKit::CreateCanvas("GameCanvas", 0, kReference, 0);
  TMVGameUI& gameUI = BuildGameUI(canvas.transform());
  TMVMainUI& mainUI = BuildMainUI(canvas.transform());
  TMVGameRevivalUI& revivalUI = BuildRevivalUI(canvas.transform());
  TMVGameResultUI& resultUI = BuildResultUI(canvas.transform());
  engine::Canvas& popupCanvas = UiKit::CreateCanvas("PopupCanvas", 10, kReference, 0);
  auto& popups = GameObject::Create("PopupWindowManager").AddComponent<PopupWindowManager>();
  popups.popupWindownParentTransform = &popupCanvas.transform();
  engine::Canvas& toastCanvas = UiKit::CreateCanvas("ToastCanvas", 20, kReference, 0);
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
  mainController.popupWindowManager = &popups;
  popups.sceneController = &mainController;
}

void RegisterTamvoloGameScene(engine::SceneManager& scenes) {
  scenes.Register(kTamvoloGameSceneName, [](engine::Scene&) { BuildTamvoloGameScene(); });
}

}  // namespace kelvora
