// SPDX-License-Identifier: MIT
// Builders of the two loading overlays, in the toolkit's style.
#include "scenes/loading_overlays.h"

#include "core/alpha_loading.h"
#include "core/scene_loading.h"
#include "engine/core/game_object.h"
#include "engine/resources/resources.h"
#include "engine/ui/kit.h"
#include "scenes/scene_kit.h"

namespace kelvora {

namespace {

using namespace scene_kit;

// Above every scene canvas and popup, below the ad cards.
constexpr int kSceneLoadingOrder = 900;
constexpr int kAlphaLoadingOrder = 800;


// The ball badge both overlays carry: an accent disc with its two seams.
void Ball(engine::Transform* parent, float size, engine::Vector2 position) {
  auto& disc = UiKit::CreatePanel("Ball", parent, UiPalette::accent, size / 2, false);
  Place(disc.rectTransform(), {0.5f, 0.5f}, position, {size, size});
  disc.raycastTarget = false;
  const Color seam = UiPalette::textOnAccent.WithAlpha(0.55f);
  for (bool vertical : {true, false}) {
    RectTransform& line = UiKit::CreateRect(vertical ? "SeamV" : "SeamH", &disc.rectTransform(), {0.5f, 0.5f}, {},
                                            vertical ? engine::Vector2{3, size} : engine::Vector2{size, 3});
    auto& img = line.gameObject().AddComponent<engine::UiImage>();
    img.color = seam;
    img.raycastTarget = false;
  }
}

GameObject& BuildSceneLoadingCanvas(engine::Transform* parent) {
  engine::Canvas& canvas = ScaledCanvas(kSceneLoadingCanvasResource, kSceneLoadingOrder, parent);
  GameObject& root = canvas.gameObject();
  auto& overlay = root.AddComponent<SceneLoading>();

  // Opaque: the scene behind is being torn down and rebuilt.
  auto& bg = UiKit::CreateBackdrop("Bg", &canvas.transform(), UiPalette::backgroundTop);
  bg.gradientBottom = UiPalette::backgroundBottom;

  RectTransform& content = UiKit::CreateRect("Content", &canvas.transform(), {0.5f, 0.5f}, {0, 0}, {360, 260});
  Ball(&content, 96, {0, 60});
  auto& percent = UiKit::CreateLabel("LoadingText", &content, "0%", UiType::display, UiPalette::textPrimary,
                                     TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  percent.rectTransform().anchorMin = percent.rectTransform().anchorMax = {0.5f, 0.5f};
  percent.rectTransform().anchoredPosition = {0, -40};
  percent.rectTransform().sizeDelta = {300, 60};
  auto& caption = UiKit::CreateLabel("Caption", &content, "Loading", UiType::caption, UiPalette::textSecondary,
                                     TextAnchor::MiddleCenter);
  caption.rectTransform().anchorMin = caption.rectTransform().anchorMax = {0.5f, 0.5f};
  caption.rectTransform().anchoredPosition = {0, -90};
  caption.rectTransform().sizeDelta = {300, 28};

  overlay.loadingText = &percent;
  overlay.bg = &bg.gameObject();
  overlay.content = &content.gameObject();
  return root;
}

GameObject& BuildAlphaLoadingCanvas(engine::Transform* parent) {
  engine::Canvas& canvas = ScaledCanvas(kAlphaLoadingCanvasResource, kAlphaLoadingOrder, parent);
  GameObject& root = canvas.gameObject();
  auto& overlay = root.AddComponent<AlphaLoading>();

  // Translucent, and it takes the taps: nothing behind can be pressed while it is up.
  auto& bg = UiKit::CreateBackdrop("Bg", &canvas.transform(), UiPalette::backdrop);
  auto& card = UiKit::CreatePanel("Card", &bg.rectTransform(), UiPalette::surface, UiMetrics::cardRadius);
  card.rectTransform().anchorMin = card.rectTransform().anchorMax = card.rectTransform().pivot = {0.5f, 0.5f};
  card.rectTransform().sizeDelta = {220, 200};
  card.outlineWidth = 1;
  card.outlineColor = UiPalette::outline;
  Ball(&card.rectTransform(), 64, {0, 34});
  auto& percent = UiKit::CreateLabel("LoadingText", &card.rectTransform(), "0%", UiType::heading,
                                     UiPalette::textPrimary, TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  percent.rectTransform().anchorMin = percent.rectTransform().anchorMax = {0.5f, 0.5f};
  percent.rectTransform().anchoredPosition = {0, -50};
  percent.rectTransform().sizeDelta = {200, 40};

  overlay.loadingText = &percent;
  overlay.bg = &bg.gameObject();
  return root;
}

}  // namespace

void RegisterLoadingOverlays(engine::ResourceStore& store) {
  store.RegisterPrefab(kSceneLoadingCanvasResource, BuildSceneLoadingCanvas);
  store.RegisterPrefab(kAlphaLoadingCanvasResource, BuildAlphaLoadingCanvas);
}

}  // namespace kelvora
