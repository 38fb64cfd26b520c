// SPDX-License-Identifier: MIT
// Builder of the "HoopShoot" scene: objects, settings and references of the
// hoop-shooting mode.
#include "scenes/hoop_shoot.h"

#include <cmath>
#include <string>

#include "engine/core/game_object.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/camera.h"
#include "engine/render/particle_system.h"
#include "engine/render/renderers.h"
#include "engine/ui/animator.h"
#include "engine/ui/kit.h"
#include "scenes/scene_kit.h"
#include "hoop/auto_shoot.h"
#include "hoop/ball_pooling.h"
#include "hoop/basket_ball.h"
#include "hoop/box_base_test.h"
#include "hoop/check_ball_hit.h"
#include "hoop/game_manager.h"
#include "hoop/hoop.h"
#include "hoop/input_helper.h"
#include "hoop/net_cloth.h"
#include "hoop/trigger_game_over.h"

namespace kelvora {

namespace {

using namespace scene_kit;
using engine::Ref;
using engine::Vector3;

// Court layout (metres). The hoop stand stands on the floor; its ring is the
// part that grows, normally at kRingScale of full size.
constexpr float kHoopZ = 4.0f;
// Places the ring, the backboard and the target point. The shot forces further down are plain
// numbers tuned to this height, so changing it means retuning them.
constexpr float kRingHeight = 3.0f;
constexpr float kRingRadius = 0.8f;  // at full size
// Applied to the ring object, so the rim, score trigger and net under it shrink together: the
// ring's radius becomes 0.8 * 0.7 = 0.56 m, against a ball of 0.25 m.
constexpr float kRingScale = 0.7f;
constexpr float kBallRadius = 0.25f;
constexpr float kSpawnHeight = 1.0f;
// Must stay within the hoop's sideways reach, 1.3 either way in BuildHoop, since balls fly
// straight down their lane.
constexpr float kSpawnSpread = 0.9f;

constexpr Color kBallOrange = Color::FromRGBA8(0xF2, 0x7A, 0x2E);
constexpr Color kSpecialGold = Color::FromRGBA8(0xFF, 0xD1, 0x66);
constexpr Color kCourt = Color::FromRGBA8(0x1E, 0x2A, 0x5C);
constexpr Color kCourtLine = Color(1, 1, 1, 0.55f);


// Emits its burst once it stands where it was put, then goes.
class ScoreBurst final : public engine::Component {
 public:
  // Runs the burst from Start and not from BuildEffect, because at build time the object has not
  // yet been moved to the hoop.
  void Start() override {
    if (auto* ps = GetComponent<engine::ParticleSystem>()) ps->Emit(36);
    // Scheduled whether or not a particle system was found. The 1.2 s outlasts the 0.7 s particle
    // lifetime, so the last sparks fade before the object goes.
    engine::Destroy(gameObject(), 1.2f);
  }
};

// Shared by both kinds of ball, which differ in name, tag and colours while their physics stay
// identical. The pool's templates call it with the parent they are given.
GameObject& BuildBall(Transform* parent, const std::string& name, const std::string& tag, Color color, Color seams) {
  GameObject& ball = GameObject::Create(name, parent);
  ball.tag = tag;
  auto& body = ball.AddComponent<engine::Rigidbody>();
  // The forces set on AutoShoot are worked out for this mass. A heavier ball would fall short of
  // the hoop.
  body.SetMass(1);
  body.SetAngularDrag(0.3f);
  body.SetIsKinematic(true);  // still until it is shot
  auto& collider = ball.AddComponent<engine::SphereCollider>();
  // The collider and the drawn sphere take the same constant, so bounces happen where the ball is
  // seen to touch.
  collider.radius = kBallRadius;
  collider.material.bounciness = 0.55f;
  collider.material.friction = 0.5f;
  auto& look = ball.AddComponent<engine::SphereRenderer>();
  look.radius = kBallRadius;
  look.color = color;
  look.seams = true;
  look.seamColor = seams;
  // Above the ring and net, which use 1, and below the score effect, which uses 5.
  look.sortingOrder = 2;
  ball.AddComponent<BasketBall>();
  return ball;
}

// Used as a factory: the hoop stores this function, and a call makes a new object that plays once
// and destroys itself through ScoreBurst.
GameObject& BuildEffect(Transform* parent) {
  GameObject& go = GameObject::Create("ScoreEffect", parent);
  auto& ps = go.AddComponent<engine::ParticleSystem>();
  ps.shape = engine::ParticleSystem::Shape::Sphere;
  ps.lifetime = 0.7f;
  ps.startSpeed = 3.5f;
  // Speeds between 1.5 and 3.5 spread the particles through a volume instead of a thin expanding
  // shell.
  ps.startSpeedMin = 1.5f;
  ps.gravity = {0, -4, 0};
  ps.startSize = 0.12f;
  ps.endSize = 0.02f;
  ps.startColor = UiPalette::accent;
  // The end colour has alpha 0, so particles fade out instead of vanishing at the end of their
  // life.
  ps.endColor = kSpecialGold.WithAlpha(0);
  ps.blend = engine::BlendMode::Additive;
  ps.sortingOrder = 5;
  go.AddComponent<ScoreBurst>();
  return go;
}

// "+N" rising and fading over the hoop; the hoop places the holder.
GameObject& BuildFloatingText(Transform* parent) {
  // The holder and the label are separate on purpose: the clip moves the label relative to the
  // holder, so the animation does not overwrite the position the hoop gives the holder.
  GameObject& holder = GameObject::CreateUI("FloatingText", parent);
  Rt(holder).sizeDelta = {200, 80};
  auto& label = UiKit::CreateLabel("Label", &holder.transform(), "+1", UiType::display, UiPalette::textPrimary,
                                   TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  label.rectTransform().Stretch();
  auto& animator = holder.AddComponent<engine::Animator>();
  // Over 0.8 s the label climbs from 20 to 140, staying opaque until 0.5 s and reaching alpha 0 at
  // 0.8 s. The tracks find their target by the name "Label", so renaming the child would stop the
  // animation.
  engine::AnimationClip clip;
  clip.name = "FloatUp";
  clip.length = 0.8f;
  clip.tracks.push_back(engine::AnimationTrack::AnchoredPositionY("Label", {{0, 20}, {0.8f, 140}}));
  clip.tracks.push_back(engine::AnimationTrack::Alpha("Label", {{0, 1}, {0.5f, 1}, {0.8f, 0}}));
  animator.states.push_back(clip);
  return holder;
}

// The floor is one collider, with flat quads laid on it for the looks. Those quads have no
// colliders, so the ball bounces on the box alone.
Transform& BuildCourt() {
  GameObject& floor = GameObject::Create("Floor");
  floor.tag = "Plane";
  // The box is 1 high and centred at -0.5, which puts its top at y = 0, the level from which the
  // other heights in this scene are measured. Along z it runs from 4 - 10 = -6 to 14.
  floor.transform().localPosition = {0, -0.5f, 4};
  auto& box = floor.AddComponent<engine::BoxCollider>();
  box.size = {12, 1, 20};
  box.material.bounciness = 0.4f;
  floor.AddComponent<BoxBaseTest>();
  GameObject& surface = GameObject::Create("Surface", &floor.transform());
  // Half the box's height up, so the quad lies on the top face at y = 0.
  surface.transform().localPosition = {0, 0.5f, 0};
  auto& court = surface.AddComponent<engine::QuadRenderer>();
  court.size = {12, 20};
  court.color = kCourt;
  court.sortingOrder = -10;
  // The key under the hoop, and its free-throw line.
  GameObject& key = GameObject::Create("Key", &floor.transform());
  // Raised a millimetre over the court, and the line a millimetre over that, so the surfaces do
  // not coincide. The sorting orders -10, -9 and -8 give the same stacking.
  key.transform().localPosition = {0, 0.501f, 1.0f};
  auto& paint = key.AddComponent<engine::QuadRenderer>();
  paint.size = {3.2f, 4.4f};
  paint.color = UiPalette::accentDim;
  paint.sortingOrder = -9;
  GameObject& line = GameObject::Create("FreeThrowLine", &floor.transform());
  // The key is centred at local z = 1.0 and 4.4 long, so its near edge is 1.0 - 2.2 = -1.2, where
  // this line goes. Move or resize the key and this has to follow.
  line.transform().localPosition = {0, 0.502f, -1.2f};
  auto& stripe = line.AddComponent<engine::QuadRenderer>();
  stripe.size = {3.2f, 0.06f};
  stripe.color = kCourtLine;
  stripe.sortingOrder = -8;
  // The wall behind the court.
  GameObject& wall = GameObject::Create("Wall");
  // Not a child of the floor, and without a collider. It is 12 high around y = 4, so it reaches
  // from -2 to 10 and its lower edge lies below the floor.
  wall.transform().localPosition = {0, 4, 11};
  auto& w = wall.AddComponent<engine::QuadRenderer>();
  w.horizontal = false;
  w.size = {24, 12};
  w.color = UiPalette::backgroundTop;
  w.sortingOrder = -20;
  return floor.transform();
}

// Plain pointers into the scene, owning nothing. They carry what later steps must connect: the
// pool needs the net, and the hoop needs the floating-text layer.
struct HoopParts {
  Transform* stand = nullptr;
  NetCloth* net = nullptr;
  Hoop* hoop = nullptr;
};

// The stand carries InputHelper and is the parent of pole, board and ring, so moving it moves the
// lot. The ring is a separate child with its own scale, so resizing it changes rim, trigger and
// net but leaves the board and pole alone.
HoopParts BuildHoop() {
  HoopParts parts;
  GameObject& stand = GameObject::Create("HoopStand");
  stand.transform().localPosition = {0, 0, kHoopZ};
  auto& input = stand.AddComponent<InputHelper>();
  input.speed = 8;
  // The second pair, 3.2 to 4.8, is centred on kHoopZ: 4 plus or minus 0.8. Moving the hoop's home
  // means moving these limits as well.
  input.boundsMin = Vector2{-1.3f, 3.2f};
  input.boundsMax = Vector2{1.3f, 4.8f};
  parts.stand = &stand.transform();

  GameObject& pole = GameObject::Create("Pole", &stand.transform());
  // It ends under the backboard: one long quad would sort against the board as a whole.
  pole.transform().localPosition = {0, 1.4f, 0.95f};
  // At 2.8 high around 1.4 it runs from the floor to 2.8. The board's lower edge is at 3.45 -
  // 0.575 = 2.875, just above.
  auto& poleLook = pole.AddComponent<engine::QuadRenderer>();
  poleLook.horizontal = false;
  poleLook.size = {0.14f, 2.8f};
  poleLook.color = UiPalette::surfaceRaised;
  auto& poleBox = pole.AddComponent<engine::BoxCollider>();
  poleBox.size = {0.14f, 2.8f, 0.14f};

  GameObject& board = GameObject::Create("Backboard", &stand.transform());
  // Set 0.75 behind the ring's centre. Being a child of the stand and not of the ring, it keeps
  // this distance when the ring is scaled.
  board.transform().localPosition = {0, kRingHeight + 0.45f, 0.75f};
  auto& boardLook = board.AddComponent<engine::QuadRenderer>();
  boardLook.horizontal = false;
  boardLook.size = {1.9f, 1.15f};
  boardLook.color = Color(0.93f, 0.95f, 1.0f, 0.92f);
  auto& boardBox = board.AddComponent<engine::BoxCollider>();
  boardBox.size = {1.9f, 1.15f, 0.06f};
  boardBox.material.bounciness = 0.5f;
  GameObject& square = GameObject::Create("Square", &board.transform());
  // Slightly nearer the camera than the board, which looks along +z, so the square is in front of
  // it. The inner quad goes another 0.002 forward.
  square.transform().localPosition = {0, -0.15f, -0.005f};
  auto& squareLook = square.AddComponent<engine::QuadRenderer>();
  squareLook.horizontal = false;
  squareLook.size = {0.62f, 0.46f};
  squareLook.color = UiPalette::accent;
  // The outline is two quads, not a frame: the inner one is 0.08 smaller both ways and leaves a
  // 0.04 border of accent colour showing.
  GameObject& squareInner = GameObject::Create("SquareInner", &square.transform());
  squareInner.transform().localPosition = {0, 0, -0.002f};
  auto& innerLook = squareInner.AddComponent<engine::QuadRenderer>();
  innerLook.horizontal = false;
  innerLook.size = {0.54f, 0.38f};
  // Copied from the board, so that the middle of the square stays matched when the board's colour
  // is edited.
  innerLook.color = boardLook.color;

  GameObject& ring = GameObject::Create("HoopRing", &stand.transform());
  ring.transform().localPosition = {0, kRingHeight, 0};
  ring.transform().localScale = Vector3::one() * kRingScale;
  auto& ringLook = ring.AddComponent<engine::RingRenderer>();
  // Radii under this object are given at full size; the localScale above brings them down to the
  // playing size.
  ringLook.radius = kRingRadius;
  ringLook.thickness = 0.06f;
  ringLook.color = UiPalette::accent;
  ringLook.sortingOrder = 1;

  // The rim: a ring of small spheres, one compound static body.
  GameObject& rim = GameObject::Create("Rim", &ring.transform());
  // The colliders share this one object, so a contact with any of the spheres belongs to the same
  // tagged rim and its CheckBallHit. There is no Rigidbody here, which makes it static.
  rim.tag = "Ring";
  // At full size neighbouring centres are about 0.21 apart and the spheres are 0.14 wide, which
  // leaves gaps of about 0.07. A ball 0.5 across cannot slip through, so the ring behaves as
  // closed.
  constexpr int kRimSpheres = 24;
  for (int i = 0; i < kRimSpheres; ++i) {
    // The multiplication by kPi comes before the division, so the fraction is not lost to integer
    // arithmetic. For i = 6 the angle is a quarter turn.
    const float a = 2 * engine::kPi * i / kRimSpheres;
    auto& s = rim.AddComponent<engine::SphereCollider>();
    s.radius = 0.07f;
    s.center = {kRingRadius * std::cos(a), 0, kRingRadius * std::sin(a)};
    s.material.bounciness = 0.45f;
  }
  rim.AddComponent<CheckBallHit>();

  GameObject& scorer = GameObject::Create("ScoreTrigger", &ring.transform());
  // In ring units: at scale 0.7 the trigger's centre is 0.35 m below the ring, at 2.65 m. Lying
  // under the ring, it is reached by a ball that has already dropped through.
  scorer.transform().localPosition = {0, -0.5f, 0};
  auto& trigger = scorer.AddComponent<engine::BoxCollider>();
  trigger.isTrigger = true;
  // Half the diagonal of the 1.0 by 1.0 footprint is about 0.71, less than the ring's 0.8, so even
  // the corners stay inside the circle at any uniform scale.
  trigger.size = {1.0f, 0.2f, 1.0f};
  parts.hoop = &scorer.AddComponent<Hoop>();
  // Hands over the function itself; no effect exists in the scene until the hoop calls it.
  parts.hoop->effect = BuildEffect;

  GameObject& net = GameObject::Create("Net", &ring.transform());
  auto& cloth = net.AddComponent<NetCloth>();
  // The net hangs from the same radius the ring and rim use. Its bottom, 0.52 * 0.7 = 0.364 m, is
  // still wider than the 0.25 m ball.
  cloth.topRadius = kRingRadius;
  cloth.bottomRadius = 0.52f;
  cloth.length = 0.95f;
  cloth.sortingOrder = 1;
  parts.net = &cloth;
  return parts;
}

// Collects what BuildMenus creates so that BuildHoopShoot can wire it to the manager. The pointers
// own nothing, and a member left unset stays null.
struct Menus {
  GameObject* main = nullptr;
  GameObject* start = nullptr;
  GameObject* over = nullptr;
  GameObject* hud = nullptr;
  GameObject* missed = nullptr;
  engine::Text* score = nullptr;
  engine::Text* best = nullptr;
  engine::Text* time = nullptr;
  engine::Text* scoreEnd = nullptr;
  Transform* floating = nullptr;
  engine::Button* timeGame = nullptr;
  engine::Button* scoreGame = nullptr;
  engine::Button* quit = nullptr;
  engine::Button* menu = nullptr;
  engine::Button* quitOver = nullptr;
};

// Returns the button it was given, so that creating, placing and storing fit in a single
// expression in BuildMenus.
engine::Button& PlaceButton(engine::Button& b, Vector2 position, Vector2 size) {
  Place(Rt(b.gameObject()), {0.5f, 0.5f}, position, size);
  return b;
}

// Sets position and size but leaves the anchors as CreateLabel made them. Callers that want a
// caption tied to a screen edge change the anchors afterwards and then set the position again.
engine::Text& Caption(const std::string& name, Transform* parent, const std::string& text, Vector2 position,
                      float width, float size = UiType::caption, Color color = UiPalette::textSecondary) {
  auto& label = UiKit::CreateLabel(name, parent, text, size, color, TextAnchor::MiddleCenter);
  label.rectTransform().anchoredPosition = position;
  label.rectTransform().sizeDelta = {width, size * 1.6f};
  return label;
}

// Makes two canvases: the in-game display at order 1 and the menus at order 10 above it. Labels
// for changing values get placeholders here, and no button gets its listener until BuildHoopShoot
// has a GameManager to call.
Menus BuildMenus() {
  Menus m;
  const Vector2 screen = engine::Canvas::screenSize();
  // This is 640 * 16 / 9, the height of a 9:16 screen that is 640 wide.
  const float reference = 1137.7778f;
  // As the game's scaler rule: match width, or height on screens wider than 9:16.
  const float match = reference > screen.y * 640.0f / std::max(1.0f, screen.x) ? 1.0f : 0.0f;

  // The in-game display, under the menus.
  engine::Canvas& hud = UiKit::CreateCanvas("HUDCanvas", 1, {640, reference}, match);
  m.hud = &hud.gameObject();
  Transform* h = &hud.transform();
  auto& scorePanel = UiKit::CreatePanel("ScorePanel", h, UiPalette::surface, UiMetrics::cardRadius, true);
  // The display's panels take no pointer hits, so a drag begun on top of one is not caught by it.
  scorePanel.raycastTarget = false;
  RectTransform& sp = scorePanel.rectTransform();
  // Equal anchors pin the panel to the top centre, and the pivot at its top edge makes the offset
  // below the exact gap to the screen's edge.
  sp.anchorMin = sp.anchorMax = {0.5f, 1};
  sp.pivot = {0.5f, 1};
  sp.anchoredPosition = {0, -UiMetrics::gutter};
  sp.sizeDelta = {220, 112};
  auto& scoreCaption = Caption("ScoreCaption", &sp, "SCORE", {0, 30}, 200, UiType::caption, UiPalette::textMuted);
  scoreCaption.fontStyle = engine::FontStyle::Bold;
  m.score = &UiKit::CreateLabel("Score", &sp, "0", UiType::display, UiPalette::textPrimary,
                                TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  m.score->rectTransform().anchoredPosition = {0, -14};
  m.score->rectTransform().sizeDelta = {200, 64};
  auto& timePanel = UiKit::CreatePanel("TimePanel", h, UiPalette::surfaceRaised, 24, false);
  timePanel.raycastTarget = false;
  RectTransform& tp = timePanel.rectTransform();
  Place(tp, {1, 1}, {-UiMetrics::gutter, -UiMetrics::gutter - 28}, {132, 56});
  m.time = &UiKit::CreateLabel("Time", &tp, "", UiType::heading, UiPalette::accent, TextAnchor::MiddleCenter,
                               engine::FontStyle::Bold);
  m.time->rectTransform().Stretch();
  auto& hint = Caption("Hint", h, "Drag to move the hoop", {0, 0}, 560, UiType::caption, UiPalette::textMuted);
  // Caption placed this relative to the centre. Moving the anchors to the bottom edge changes what
  // the position means, so it is set again right after.
  hint.rectTransform().anchorMin = hint.rectTransform().anchorMax = {0.5f, 0};
  hint.rectTransform().anchoredPosition = {0, 48};
  // A full-screen layer of its own for the score texts, handed to the hoop as CanvasFloating. The
  // missed-ball icon is created after it and so lies above them.
  RectTransform& floating = UiKit::CreateStretched("CanvasFloating", h);
  m.floating = &floating;
  // The missed-ball icon: a ball with a cross, mid-screen.
  RectTransform& missed = UiKit::CreateRect("IconBallMissed", h, {0.5f, 0.5f}, {0, 80}, {150, 150});
  auto& missedBall = missed.gameObject().AddComponent<engine::UiImage>();
  missedBall.color = kBallOrange;
  // Half of 150, which turns the square image into a circle.
  missedBall.cornerRadius = 75;
  missedBall.shadowBlur = UiMetrics::shadowBlur;
  missedBall.shadowColor = UiPalette::shadow;
  missedBall.raycastTarget = false;
  auto& cross = UiKit::CreateLabel("Cross", &missed, "✕", 96, UiPalette::textOnAccent, TextAnchor::MiddleCenter,
                                   engine::FontStyle::Bold);
  cross.rectTransform().Stretch();
  auto& missText = Caption("MissText", &missed, "MISSED", {0, -110}, 240, UiType::heading, UiPalette::textPrimary);
  missText.fontStyle = engine::FontStyle::Bold;
  m.missed = &missed.gameObject();
  // Hides the icon with its cross and caption, which are children of it. GameManager receives the
  // object as IconBallMissed.
  m.missed->SetActive(false);

  // The menus, over a dimmed court.
  engine::Canvas& main = UiKit::CreateCanvas("MAINCanvas", 10, {640, reference}, match);
  m.main = &main.gameObject();
  Transform* root = &main.transform();
  auto& dim = UiKit::CreateBackdrop("Backdrop", root, UiPalette::backdrop);
  // The dimming is for looks alone and takes no pointer hits.
  dim.raycastTarget = false;
  auto& title = UiKit::CreateLabel("Title", root, "HOOP SHOT", UiType::display, UiPalette::textPrimary,
                                   TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  title.rectTransform().anchorMin = title.rectTransform().anchorMax = {0.5f, 1};
  title.rectTransform().anchoredPosition = {0, -120};
  title.rectTransform().sizeDelta = {560, 64};
  auto& subtitle = Caption("Subtitle", root, "Balls fly at the hoop — catch them in it", {0, 0}, 560);
  subtitle.rectTransform().anchorMin = subtitle.rectTransform().anchorMax = {0.5f, 1};
  subtitle.rectTransform().anchoredPosition = {0, -172};
  auto& bestPill = UiKit::CreatePanel("BestPill", root, UiPalette::surfaceRaised, 24, false);
  bestPill.raycastTarget = false;
  RectTransform& bp = bestPill.rectTransform();
  bp.anchorMin = bp.anchorMax = {0.5f, 1};
  bp.anchoredPosition = {0, -236};
  bp.sizeDelta = {220, 48};
  m.best = &UiKit::CreateLabel("BestScore", &bp, "BEST: 0", UiType::body, UiPalette::accent,
                               TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  m.best->rectTransform().Stretch();

  // Start menu.
  auto& start = UiKit::CreatePanel("StartMenu", root);
  RectTransform& sr = start.rectTransform();
  sr.anchoredPosition = {0, -120};
  sr.sizeDelta = {520, 500};
  m.start = &start.gameObject();
  auto& choose = UiKit::CreateLabel("Heading", &sr, "Choose a game", UiType::title, UiPalette::textPrimary,
                                    TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  choose.rectTransform().anchoredPosition = {0, 196};
  choose.rectTransform().sizeDelta = {460, 48};
  m.timeGame = &PlaceButton(UiKit::CreateButton("TimeGameButton", &sr, "Time game"), {0, 108}, {400, 72});
  // The 60 is written out here and again as TimeModeLength in BuildHoopShoot; change both
  // together.
  Caption("TimeGameHint", &sr, "Score all you can in 60 seconds", {0, 52}, 460);
  m.scoreGame = &PlaceButton(UiKit::CreateButton("ScoreGameButton", &sr, "Score game", UiKit::ButtonKind::Secondary),
                             {0, -30}, {400, 72});
  Caption("ScoreGameHint", &sr, "Faster every level — one miss ends it", {0, -86}, 460);
  m.quit = &PlaceButton(UiKit::CreateButton("QuitButton", &sr, "Quit", UiKit::ButtonKind::Ghost), {0, -184},
                        {240, 64});

  // Game-over menu.
  auto& over = UiKit::CreatePanel("GameOverMenu", root);
  // Centred on the same point as the start menu. Neither is hidden here; GameManager gets both
  // objects.
  RectTransform& orr = over.rectTransform();
  orr.anchoredPosition = {0, -120};
  orr.sizeDelta = {520, 460};
  m.over = &over.gameObject();
  auto& overTitle = UiKit::CreateLabel("Heading", &orr, "Game over", UiType::title, UiPalette::textPrimary,
                                       TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  overTitle.rectTransform().anchoredPosition = {0, 176};
  overTitle.rectTransform().sizeDelta = {460, 48};
  auto& yourScore = Caption("ScoreCaption", &orr, "YOUR SCORE", {0, 116}, 300, UiType::caption, UiPalette::textMuted);
  yourScore.fontStyle = engine::FontStyle::Bold;
  // Shows "0" until the manager writes through scoreEnd; it is a different label from the running
  // score on the in-game display.
  m.scoreEnd = &UiKit::CreateLabel("ScoreEnd", &orr, "0", 96, UiPalette::accent, TextAnchor::MiddleCenter,
                                   engine::FontStyle::Bold);
  m.scoreEnd->rectTransform().anchoredPosition = {0, 44};
  m.scoreEnd->rectTransform().sizeDelta = {400, 110};
  m.menu = &PlaceButton(UiKit::CreateButton("MenuButton", &orr, "Menu"), {0, -76}, {400, 72});
  m.quitOver = &PlaceButton(UiKit::CreateButton("QuitButton", &orr, "Quit", UiKit::ButtonKind::Ghost), {0, -164},
                            {240, 64});
  return m;
}

// The order follows the references: hoop and menus first, then the manager, pool and shooter that
// point at them, and the button listeners last, since they need the manager. The hoop's text layer
// is wired once the menus exist.
void BuildHoopShoot(engine::Scene&) {
  GameObject& cameraObject = GameObject::Create("Main Camera");
  cameraObject.tag = "MainCamera";
  cameraObject.transform().localPosition = {0, 2.6f, -3.6f};
  cameraObject.transform().SetLocalEulerAngles({3, 0, 0});
  auto& camera = cameraObject.AddComponent<engine::Camera>();
  camera.fieldOfView = 60;
  camera.backgroundColor = UiPalette::backgroundBottom;

  BuildCourt();
  const HoopParts hoop = BuildHoop();

  // Everything below the hoop: a ball that gets here without scoring missed.
  GameObject& missZone = GameObject::Create("MissZone");
  // Covers the floor's 12 by 20 footprint from y = 0 to 0.6. A ball waiting at the spawn height
  // reaches down to 1.0 - 0.25 = 0.75, so it stays clear of the zone; raising the zone or lowering
  // the spawn points could make them meet.
  missZone.transform().localPosition = {0, 0.3f, 4};
  auto& zone = missZone.AddComponent<engine::BoxCollider>();
  zone.isTrigger = true;
  zone.size = {12, 0.6f, 20};
  missZone.AddComponent<TriggerGameOver>();

  const Menus menus = BuildMenus();
  // Again a factory function: the texts are built when the hoop asks for them.
  hoop.hoop->floTxtTemplate = BuildFloatingText;
  hoop.hoop->CanvasFloating = menus.floating;

  GameObject& managers = GameObject::Create("GameManager");
  auto& game = managers.AddComponent<GameManager>();
  game.MainGameSettings.TimeModeLength = 60;
  // The same word that the time button passes to startGame below, so the two must be kept equal.
  game.MainGameSettings.TimeModusName = "Time";
  game.MainGameSettings.SpecialBallName = "Special";
  game.MainGameSettings.ScoreToNextLevel = 10;
  game.MainGameSettings.MaxDifficulty = 5;
  game.MainGameSettings.increaseSpeedBy = 0.15f;
  game.GameOverMenu = menus.over;
  game.StartMenu = menus.start;
  game.HUDCanvas = menus.hud;
  game.MAINCanvas = menus.main;
  game.IconBallMissed = menus.missed;
  game.Score = menus.score;
  game.BestScore = menus.best;
  game.timeObject = menus.time;
  game.scoreEnd = menus.scoreEnd;

  auto& pool = managers.AddComponent<BallPooling>();
  pool.hoopNetCloth = hoop.net;
  // A template holds a function that builds a ball, not a finished ball. The lambda fixes the
  // name, tag and colours, leaving the parent to the pool.
  pool.poolingTemplates.push_back(
      {[](Transform* parent) -> GameObject& {
         return BuildBall(parent, "Ball", "NormalBall", kBallOrange, Color::FromRGBA8(0x3A, 0x1A, 0x08));
       },
       "", 6});
  pool.poolingTemplates.push_back(
      {[](Transform* parent) -> GameObject& {
         return BuildBall(parent, "SpecialBall", "BallSpecial", kSpecialGold, Color::FromRGBA8(0xC0, 0x4A, 0x10));
       },
       "", 2});

  auto& shooter = managers.AddComponent<AutoShoot>();
  // A mass-1 ball gets 7.7 m/s up and 3.2 m/s towards the hoop: it tops out a
  // metre over the ring and drops through it 1.25 s later, when the hoop is under it.
  shooter.forceX = 0;
  // Over a 0.02 s step, 385 on mass 1 gives 7.7 m/s and 161 gives 3.22 m/s. The rise is 7.7 * 7.7
  // / 19.62, about 3 m, from 1 m to 4 m. In about 1.24 s the ball covers 3.22 * 1.24, about 4 m,
  // which is kHoopZ. Height, distance, mass and forces therefore have to change together.
  shooter.forceY = 385;
  shooter.forceZ = 161;
  shooter.intervall = 1.6f;
  shooter.intervall_timeMode = 1.1f;
  shooter.minIntervall = 0.8f;
  // The draw never takes the last point: it is the centre again, so the
  // three lanes in use stay symmetric.
  for (float x : {-kSpawnSpread, 0.0f, kSpawnSpread, 0.0f}) {
    // The points are children of the manager object, which is left at the origin, so these local
    // positions are also world positions.
    GameObject& point = GameObject::Create("SpawnPoint", &managers.transform());
    point.transform().localPosition = {x, kSpawnHeight, 0};
    shooter.spawnPoints.push_back(&point.transform());
  }
  GameObject& target = GameObject::Create("TargetPoint", &managers.transform());
  // The ring's centre at its starting place. The point belongs to the manager object and not to
  // the stand, so it stays put when the player moves the hoop.
  target.transform().localPosition = {0, kRingHeight, kHoopZ};
  shooter.targetPoints.push_back(&target.transform());

  // The listeners copy this Ref and test it before use, so a button pressed after the manager is
  // gone does nothing.
  Ref<GameManager> gm(&game);
  menus.timeGame->onClick.AddListener([gm] {
    if (gm) gm->startGame("Time");
  });
  menus.scoreGame->onClick.AddListener([gm] {
    if (gm) gm->startGame("Score");
  });
  menus.menu->onClick.AddListener([gm] {
    if (gm) gm->ReturnToMainMenu();
  });
  // Both menus have a quit button, and the two share one behaviour.
  for (engine::Button* b : {menus.quit, menus.quitOver}) {
    b->onClick.AddListener([gm] {
      if (gm) gm->quitGame();
    });
  }
}

}  // namespace

// Builds nothing yet: it files BuildHoopShoot under the scene's name, for the scene manager to
// call.
void RegisterHoopShootScene(engine::SceneManager& scenes) { scenes.Register(kHoopShootSceneName, BuildHoopShoot); }

}  // namespace kelvora
