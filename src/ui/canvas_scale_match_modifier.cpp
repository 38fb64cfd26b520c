// SPDX-License-Identifier: MIT
#include "ui/canvas_scale_match_modifier.h"

#include "engine/core/game_object.h"

namespace kelvora {

float CanvasScaleMatchModifier::MatchFor(float width, float height) {
  if (width <= 0) return 0;
  return ReferenceResolution.y > height * ReferenceResolution.x / width ? 1.0f : 0.0f;
}

void CanvasScaleMatchModifier::Awake() {
  if (!canvasScaler) canvasScaler = GetComponent<engine::CanvasScaler>();
  Apply(engine::Canvas::screenSize());
}

void CanvasScaleMatchModifier::Update() {
  const engine::Vector2 screen = engine::Canvas::screenSize();
  if (screen.x != lastScreenWidth) Apply(screen);
}

void CanvasScaleMatchModifier::Apply(engine::Vector2 screen) {
  lastScreenWidth = screen.x;
  engine::CanvasScaler* scaler = canvasScaler.get();
  if (!scaler) return;
  scaler->referenceResolution = referenceResolution;
  scaler->matchWidthOrHeight = MatchFor(screen.x, screen.y);
  // Canvases lay themselves out from the scaler every frame they draw: nothing to refresh.
}

}  // namespace kelvora
