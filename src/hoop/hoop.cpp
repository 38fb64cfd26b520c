// SPDX-License-Identifier: MIT
// Hoop: scoring, floating points, effect and the special ball's larger hoop.
#include "hoop/hoop.h"

#include <cmath>

#include "engine/core/runtime.h"
#include "engine/render/camera.h"
#include "engine/ui/animator.h"
#include "engine/ui/canvas.h"
#include "hoop/game_manager.h"

namespace kelvora {

using engine::Vector3;

Vector3 SlerpVector(Vector3 a, Vector3 b, float t) {
  t = engine::mathf::Clamp01(t);
  const float la = a.Magnitude(), lb = b.Magnitude();
  if (la < 1e-6f || lb < 1e-6f) return Vector3::LerpUnclamped(a, b, t);
  const Vector3 na = a / la, nb = b / lb;
  const float dot = std::clamp(Vector3::Dot(na, nb), -1.0f, 1.0f);
  const float angle = std::acos(dot);
  const float length = engine::mathf::LerpUnclamped(la, lb, t);
  if (angle < 1e-4f) return Vector3::LerpUnclamped(na, nb, t).Normalized() * length;
  const float s = std::sin(angle);
  const Vector3 dir = na * (std::sin((1 - t) * angle) / s) + nb * (std::sin(t * angle) / s);
  return dir * length;
}

engine::Color ColorFromHSV(float h, float s, float v) {
  h = h - std::floor(h);
  const float c = v * s;
  const float hp = h * 6;
  const float x = c * (1 - std::fabs(std::fmod(hp, 2.0f) - 1));
  float r = 0, g = 0, b = 0;
  switch (static_cast<int>(hp) % 6) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
  }
  const float m = v - c;
  return {r + m, g + m, b + m, 1};
}

void Hoop::Awake() {
  instance = this;
  if (engine::Transform* parent = Grown()) origSize = parent->localScale;
}

void Hoop::OnEnable() { gameOverToken_ = GameManager::OnGameOver.Add([this] { GameOverCalled(); }); }

void Hoop::OnDisable() { GameManager::OnGameOver.Remove(gameOverToken_); }

void Hoop::OnTriggerEnter(const engine::TriggerContact& other) {
  engine::GameObject* go = other.gameObject.get();
  if (!go) return;
  const std::uint64_t id = go->GetInstanceID();
  ballIDHasScored = id;

  std::string floating;
  if (ballIDHasHitRing == id) {
    scoreToGive = 1;
    OnScore.Raise(1);
    floating = "+1";
  } else {
    OnScore.Raise(scoreToGive * 2);
    scoreToGive += 1;
    floating = "+" + std::to_string(scoreToGive);
  }
  ShowFloatingText(floating);
  if (effect) {
    engine::GameObject& fx = effect(nullptr);
    fx.transform().SetPosition(transform().position());
  }

  if (go->tag.find("Special") != std::string::npos && !effectIncreaseIsOn) {
    // A new growth during the last one's shrinking takes over from it, and
    // then shrinks to the hoop's own size rather than to a size half-way.
    const bool wasShrinking = increaseRoutine_ != 0;
    if (wasShrinking) StopCoroutine(increaseRoutine_);
    engine::Transform* parent = Grown();
    const Vector3 before = wasShrinking || !parent ? origSize : parent->localScale;
    increaseRoutine_ = StartCoroutine([this, before] { return IncreaseHoop(before); });
  }
}

void Hoop::ShowFloatingText(const std::string& text) {
  engine::Transform* parent = CanvasFloating.get();
  if (!floTxtTemplate || !parent) return;
  engine::GameObject& copy = floTxtTemplate(parent);
  engine::Text* label = copy.GetComponent<engine::Text>();
  if (!label) label = copy.GetComponentInChildren<engine::Text>(true);
  if (label) {
    std::uniform_real_distribution<float> unit(0, 1);
    const float h = unit(rng_), s = unit(rng_), v = unit(rng_);
    label->color = ColorFromHSV(h, s, v);
    label->text = text;
    floTxtText = label;
  }
  // Over the hoop on screen, when the parent is an interface element.
  auto* rect = dynamic_cast<engine::RectTransform*>(&copy.transform());
  engine::Canvas* canvas = copy.GetComponentInParent<engine::Canvas>();
  engine::Camera* camera = engine::Camera::main();
  if (rect && canvas && camera && canvas->scaleFactor() > 0) {
    const Vector3 screen = camera->WorldToScreenPoint(transform().position());
    if (screen.z > 0) {
      rect->anchorMin = rect->anchorMax = {0, 0};
      rect->anchoredPosition = engine::Vector2{screen.x, screen.y} / canvas->scaleFactor();
    }
  }
  float lifetime = kFloatingTextFallbackSeconds;
  if (auto* animator = copy.GetComponentInChildren<engine::Animator>(true); animator && !animator->states.empty()) {
    lifetime = animator->states.front().length;
  }
  engine::Destroy(copy, lifetime);
}

engine::Coroutine Hoop::ScaleParentTo(Vector3 target, float seconds) {
  engine::Transform* parent = Grown();
  if (!parent) co_return;
  const Vector3 from = parent->localScale;
  float elapsed = 0;
  while (elapsed < seconds) {
    co_await engine::NextFrame{};
    elapsed += engine::Time::deltaTime();
    if (engine::Transform* p = Grown()) p->localScale = SlerpVector(from, target, elapsed / seconds);
  }
}

engine::Coroutine Hoop::IncreaseHoop(Vector3 before) {
  if (!Grown()) co_return;
  effectIncreaseIsOn = true;
  co_await ScaleParentTo(Vector3::one(), kGrowSeconds);
  co_await engine::WaitForSeconds{kHoldSeconds};
  effectIncreaseIsOn = false;
  co_await ScaleParentTo(before, kShrinkSeconds);
  increaseRoutine_ = 0;
}

void Hoop::GameOverCalled() {
  if (!effectIncreaseIsOn) return;
  // The growth routine would otherwise go on scaling against this shrink.
  if (increaseRoutine_ != 0) StopCoroutine(increaseRoutine_);
  increaseRoutine_ = 0;
  effectIncreaseIsOn = false;
  StartCoroutine(ScaleParentTo(origSize, kShrinkSeconds));
}

}  // namespace kelvora
