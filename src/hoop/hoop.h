// SPDX-License-Identifier: MIT
// Hoop: the scoring trigger inside the hoop. Scores the balls that drop
// through (clean shots in a row are worth more), shows the floating points and
// the effect, and enlarges the hoop while a special ball is in play.
#pragma once

#include <cstdint>
#include <random>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/resources/resources.h"
#include "engine/ui/text.h"
#include "hoop/class_event.h"

namespace kelvora {

class Hoop final : public engine::Component {
 public:
  // Seconds of the growth, of the hold at full size and of the shrinking.
  static constexpr float kGrowSeconds = 0.3f;
  static constexpr float kHoldSeconds = 6.0f;
  static constexpr float kShrinkSeconds = 1.0f;
  // Seconds a floating text lives when its template has no animation.
  static constexpr float kFloatingTextFallbackSeconds = 1.0f;

  static inline engine::Ref<Hoop> instance;
  static inline ClassEvent<int> OnScore;

  // Templates (copied per score when set): the effect goes where the hoop is,
  // the floating text under CanvasFloating.
  engine::ResourceStore::PrefabBuilder effect;
  engine::ResourceStore::PrefabBuilder floTxtTemplate;
  engine::Ref<engine::Transform> CanvasFloating;
  engine::Ref<engine::Text> floTxtText;

  // Instance ids of balls (0: none).
  std::uint64_t ballIDHasHitRing = 0;
  std::uint64_t ballIDHasScored = 0;
  int scoreToGive = 1;
  bool effectIncreaseIsOn = false;
  engine::Vector3 origSize = engine::Vector3::one();

  void GameOverCalled();

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnTriggerEnter(const engine::TriggerContact& other) override;

 private:
  void ShowFloatingText(const std::string& text);
  engine::Coroutine IncreaseHoop(engine::Vector3 before);
  engine::Coroutine ScaleParentTo(engine::Vector3 target, float seconds);
  engine::Transform* Grown() const { return transform().parent(); }

  ClassEvent<>::Token gameOverToken_ = 0;
  engine::CoroutineId increaseRoutine_ = 0;
  std::mt19937 rng_{20240611};
};

// Spherical interpolation of two vectors: the direction turns on the arc and
// the length moves linearly.
engine::Vector3 SlerpVector(engine::Vector3 a, engine::Vector3 b, float t);
// A colour from hue, saturation and value, each 0..1.
engine::Color ColorFromHSV(float h, float s, float v);

}  // namespace kelvora
