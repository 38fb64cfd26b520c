// SPDX-License-Identifier: MIT
// Builder of the boot scene, in the toolkit's style.
#include "scenes/boot.h"

#include <string>

#include "audio/button_sound.h"
#include "core/loading_main_controller.h"
#include "core/scene_loading.h"
#include "engine/app/application.h"
#include "engine/core/game_object.h"
#include "engine/core/runtime.h"
#include "engine/resources/resources.h"
#include "engine/ui/kit.h"
#include "online/gs_server.h"
#include "scenes/loading_overlays.h"
#include "scenes/ui_resources.h"
#include "ui/canvas_scale_match_modifier.h"
#include "ui/toast.h"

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
using engine::Vector2;

engine::Canvas& ScaledCanvas(const std::string& name, int sortingOrder) {
  engine::Canvas& canvas = UiKit::CreateCanvas(name, sortingOrder, CanvasScaleMatchModifier::ReferenceResolution);
  canvas.gameObject().AddComponent<CanvasScaleMatchModifier>();
  return canvas;
}

engine::UiImage& Shape(const std::string& name, engine::Transform* parent, Vector2 anchor, Vector2 position,
                       Vector2 size, Color color, float radius = 0) {
  RectTransform& rt = UiKit::CreateRect(name, parent, anchor, position, size);
  rt.pivot = {0.5f, 0.5f};
  auto& img = rt.gameObject().AddComponent<engine::UiImage>();
  img.color = color;
  img.cornerRadius = radius;
  img.raycastTarget = false;
  return img;
}

engine::Text& Label(const std::string& name, engine::Transform* parent, const std::string& text, float size,
                    Color color, Vector2 position, float width, engine::FontStyle style = engine::FontStyle::Normal) {
  auto& label = UiKit::CreateLabel(name, parent, text, size, color, TextAnchor::MiddleCenter, style);
  RectTransform& rt = label.rectTransform();
  rt.anchorMin = rt.anchorMax = rt.pivot = {0.5f, 0.5f};
  rt.anchoredPosition = position;
  rt.sizeDelta = {width, size * 1.5f};
  return label;
}

// The logo: a ball dropping into a ring, over the game's name.
void BuildLogo(engine::Transform* parent) {
  RectTransform& logo = UiKit::CreateRect("Logo", parent, {0.5f, 0.5f}, {0, 150}, {420, 420});
  // A halo behind the ball; opaque, so it reads the same on any screen.
  Shape("Halo", &logo, {0.5f, 0.5f}, {0, 70}, {260, 260}, UiPalette::surface, 130);
  auto& ball = Shape("Ball", &logo, {0.5f, 0.5f}, {0, 70}, {172, 172}, UiPalette::accent, 86);
  ball.shadowBlur = UiMetrics::shadowBlur;
  ball.shadowOffset = {0, UiMetrics::shadowOffsetY};
  ball.shadowColor = UiPalette::shadow;
  const Color seam = UiPalette::textOnAccent.WithAlpha(0.6f);
  Shape("SeamV", &ball.rectTransform(), {0.5f, 0.5f}, {}, {5, 172}, seam);
  Shape("SeamH", &ball.rectTransform(), {0.5f, 0.5f}, {}, {172, 5}, seam);
  Shape("Shine", &ball.rectTransform(), {0.5f, 0.5f}, {-40, 42}, {34, 34}, Color(1, 1, 1, 0.22f), 17);
  // The ring, seen edge-on just below the ball, and its net.
  Shape("Ring", &logo, {0.5f, 0.5f}, {0, -40}, {236, 10}, UiPalette::textPrimary, 5);
  Shape("Net", &logo, {0.5f, 0.5f}, {0, -58}, {180, 3}, UiPalette::textSecondary.WithAlpha(0.45f), 1.5f);
  Shape("Net2", &logo, {0.5f, 0.5f}, {0, -74}, {132, 3}, UiPalette::textSecondary.WithAlpha(0.3f), 1.5f);

  Label("Title", &logo, "KELVORA", UiType::display * 1.5f, UiPalette::textPrimary, {0, -140}, 560,
        engine::FontStyle::Bold);
  Label("Tagline", &logo, "Slide the ring. Catch every beat.", UiType::body, UiPalette::textSecondary, {0, -200},
        560);
}

void BuildBoot(engine::Scene&) {
  // Hosts that load only this scene (tests, tools) may not have registered the resources.
  engine::ResourceStore& store = engine::Resources::Store();
  if (!store.HasPrefab(kToastPrefabResource)) RegisterUiResources(store);
  if (!store.HasPrefab(kSceneLoadingCanvasResource)) RegisterLoadingOverlays(store);

  // Credentials first: the controller makes the backend client from them at its start.
  GameObject::Create("GSServer").AddComponent<GSServer>();

  engine::Canvas& canvas = ScaledCanvas("BootCanvas", 0);
  engine::Transform* root = &canvas.transform();
  auto& bg = UiKit::CreateBackdrop("Background", root, UiPalette::backgroundTop);
  bg.gradientBottom = UiPalette::backgroundBottom;
  bg.raycastTarget = false;
  // A court line fading into the dark at the bottom of the screen.
  Shape("CourtLine", root, {0.5f, 0}, {0, 320}, {640, 2}, Color(1, 1, 1, 0.05f));

  BuildLogo(root);

  // The progress bar: a sunken track the width of the bar at 100 %, the accent fill grows from
  // its left end.
  RectTransform& bar = UiKit::CreateRect("ProgressBar", root, {0.5f, 0}, {0, 250},
                                         {LoadingMainController::EndWidth, 16});
  bar.pivot = {0.5f, 0.5f};
  auto& track = bar.gameObject().AddComponent<engine::UiImage>();
  track.color = UiPalette::surfaceSunken;
  track.cornerRadius = 8;
  track.outlineWidth = 1;
  track.outlineColor = UiPalette::outline;
  track.raycastTarget = false;
  RectTransform& fillRect = UiKit::CreateRect("Fill", &bar, {0, 0.5f}, {0, 0}, {LoadingMainController::StartWitdh, 16});
  auto& fill = fillRect.gameObject().AddComponent<engine::UiImage>();
  fill.color = UiPalette::accent;
  fill.cornerRadius = 8;
  fill.raycastTarget = false;

  auto& percent = UiKit::CreateLabel("PercentText", root, "Loading songs...0%", UiType::body, UiPalette::textSecondary,
                                     TextAnchor::MiddleCenter);
  RectTransform& pr = percent.rectTransform();
  pr.anchorMin = pr.anchorMax = pr.pivot = {0.5f, 0};
  pr.anchoredPosition = {0, 196};
  pr.sizeDelta = {560, 34};

  auto& version = UiKit::CreateLabel("Version", root, "v" + engine::Application::version(), UiType::caption,
                                     UiPalette::textMuted, TextAnchor::MiddleCenter);
  RectTransform& vr = version.rectTransform();
  vr.anchorMin = vr.anchorMax = vr.pivot = {0.5f, 0};
  vr.anchoredPosition = {0, 40};
  vr.sizeDelta = {400, 28};

  // The sign-in failure toast shows here.
  engine::Canvas& toastCanvas = ScaledCanvas("ToastCanvas", 20);
  UiKit::CreateStretched("ToastHolder", &toastCanvas.transform()).gameObject().AddComponent<ToastHolder>();

  auto& controller = canvas.gameObject().AddComponent<LoadingMainController>();
  controller.fill = &fill;
  controller.percentText = &percent;
}

}  // namespace

void BuildBootScene() {
  BuildBoot(engine::Runtime::Get().scenes().GetActiveScene());
}

void RegisterBootScene(engine::SceneManager& scenes) {
  scenes.Register(kBootSceneName, [](engine::Scene& scene) {
    BuildBoot(scene);
    AddButtonSounds(scene);
  });
}

}  // namespace kelvora
