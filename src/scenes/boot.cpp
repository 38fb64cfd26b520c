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
#include "scenes/scene_kit.h"
#include "scenes/ui_resources.h"
#include "ui/toast.h"

namespace kelvora {

namespace {

using namespace scene_kit;


// The logo: a ball dropping into a ring, over the game's name.
void BuildLogo(engine::Transform* parent) {
  RectTransform& logo = UiKit::CreateRect("Logo", parent, {0.5f, 0.5f}, {0, 150}, {420, 420});
  // A halo behind the ball; opaque, so it reads the same on any screen.
  Shape("Halo", &logo, UiPalette::surface, 130, {0.5f, 0.5f}, {0, 70}, {260, 260});
  auto& ball = Shape("Ball", &logo, UiPalette::accent, 86, {0.5f, 0.5f}, {0, 70}, {172, 172});
  ball.shadowBlur = UiMetrics::shadowBlur;
  ball.shadowOffset = {0, UiMetrics::shadowOffsetY};
  ball.shadowColor = UiPalette::shadow;
  const Color seam = UiPalette::textOnAccent.WithAlpha(0.6f);
  Shape("SeamV", &ball.rectTransform(), seam, 0, {0.5f, 0.5f}, {}, {5, 172});
  Shape("SeamH", &ball.rectTransform(), seam, 0, {0.5f, 0.5f}, {}, {172, 5});
  Shape("Shine", &ball.rectTransform(), Color(1, 1, 1, 0.22f), 17, {0.5f, 0.5f}, {-40, 42}, {34, 34});
  // The ring, seen edge-on just below the ball, and its net.
  Shape("Ring", &logo, UiPalette::textPrimary, 5, {0.5f, 0.5f}, {0, -40}, {236, 10});
  Shape("Net", &logo, UiPalette::textSecondary.WithAlpha(0.45f), 1.5f, {0.5f, 0.5f}, {0, -58}, {180, 3});
  Shape("Net2", &logo, UiPalette::textSecondary.WithAlpha(0.3f), 1.5f, {0.5f, 0.5f}, {0, -74}, {132, 3});

  constexpr float kTitleSize = UiType::display * 1.5f;
  TextBox("Title", &logo, "KELVORA", kTitleSize, UiPalette::textPrimary, TextAnchor::MiddleCenter, true, {0.5f, 0.5f},
          {0, -140}, {560, kTitleSize * 1.5f});
  TextBox("Tagline", &logo, "Slide the ring. Catch every beat.", UiType::body, UiPalette::textSecondary,
          TextAnchor::MiddleCenter, false, {0.5f, 0.5f}, {0, -200}, {560, UiType::body * 1.5f});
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
  Shape("CourtLine", root, Color(1, 1, 1, 0.05f), 0, {0.5f, 0}, {0, 320}, {640, 2}).rectTransform().pivot = {0.5f,
        0.5f};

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
  Place(percent.rectTransform(), {0.5f, 0}, {0, 196}, {560, 34});

  auto& version = UiKit::CreateLabel("Version", root, "v" + engine::Application::version(), UiType::caption,
                                     UiPalette::textMuted, TextAnchor::MiddleCenter);
  Place(version.rectTransform(), {0.5f, 0}, {0, 40}, {400, 28});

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
