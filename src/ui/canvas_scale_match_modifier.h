// SPDX-License-Identifier: MIT
// CanvasScaleMatchModifier: keeps a canvas matching the screen's width, or its height on screens
// relatively wider than the 9:16 reference, so the portrait layout always fits.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/ui/canvas.h"

namespace kelvora {

class CanvasScaleMatchModifier : public engine::Component {
 public:
  static constexpr engine::Vector2 ReferenceResolution{640, 1137.7778f};

  // The layout's reference; a 9:16 one other than the default keeps its own units.
  engine::Vector2 referenceResolution = ReferenceResolution;
  float lastScreenWidth = 0;
  engine::Ref<engine::CanvasScaler> canvasScaler;  // this object's scaler when unset

  // 0 (match width) or 1 (match height) for a screen of `width` x `height` pixels.
  static float MatchFor(float width, float height);

  void Awake() override;
  // A desktop window can be resized, so the rule runs again whenever the width changes.
  void Update() override;

 private:
  void Apply(engine::Vector2 screen);
};

}  // namespace kelvora
