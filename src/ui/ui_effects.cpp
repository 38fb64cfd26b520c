// SPDX-License-Identifier: MIT
#include "ui/ui_effects.h"

#include <algorithm>
#include <cmath>

#include "core/common_function.h"
#include "core/this_platform.h"
#include "engine/core/game_object.h"
#include "engine/render/particle_system.h"
#include "engine/tween/shortcuts.h"
#include "engine/tween/tweens.h"
#include "engine/ui/animator.h"

namespace kelvora {

// Small behaviours for interface objects: looping tweens, sprite animation, effects started on
// enable, timed removal, screen margins and a running number. Most do their work once in Start,
// while the sprite animation and the number advance in Update. This one repeats a scale shake
// followed by a pause without end, with the transform as the tween's target.
void ScaleInOut::Start() {
  engine::Tweens::Sequence()
      .Append(engine::DOShakeScale(transform(), shakeTime, 1.0f, 10, 90, true))
      .AppendInterval(delayTime)
      .SetLoops(-1)
      .SetTarget(static_cast<const engine::Object*>(&transform()));
}

void RotationLoop::Start() {
  // Each loop adds one full turn, so restarting shows no jump, and linear easing keeps the speed
  // even across the seam.
  engine::DOLocalRotate(transform(), {0, 0, 360}, timePerLoop, engine::RotateMode::LocalAxisAdd)
      .SetEase(engine::Ease::Linear)
      .SetLoops(kLoops, engine::LoopType::Restart);
}

void ImageAnimate::Start() {
  if (!image) image = GetComponent<engine::UiImage>();
}

void ImageAnimate::Update() {
  engine::UiImage* img = image.get();
  if (spriteList.empty() || !img || timeChange <= 0) return;
  timeNow += engine::Time::deltaTime();
  if (timeNow > timeChange) {
    // Subtracting keeps the surplus time: with a timeChange of 0.1, reaching 0.12 carries 0.02
    // into the next sprite.
    timeNow -= timeChange;
    img->sprite = spriteList[static_cast<std::size_t>(index) % spriteList.size()];
    ++index;
  }
}

void PlayOnEnable::OnEnable() {
  // Either component may be absent; the other still starts.
  if (auto* particles = GetComponent<engine::ParticleSystem>()) particles->Play();
  if (auto* animator = GetComponent<engine::Animator>()) animator->SetTrigger(animTriggerName);
}

// A negative lifetime counts as zero.
void DestroyParticles::Start() { engine::Destroy(gameObject(), std::max(0.0f, lifetime)); }

bool ButtonController::IsHiddenName(const std::string& name) {
  return name == "FacebookButton" || name == "InviteFacebookButton" || name == "FacebookInfo";
}

void ButtonController::Start() {
  if (!myButton) myButton = GetComponent<engine::Button>();
  if (engine::Button* b = myButton.get()) b->onClick.AddListener([] {});
  if (IsHiddenName(gameObject().name)) gameObject().SetActive(false);
}

void IphoneXTop::Start() {
  if (!ThisPlatform::IsIphoneX()) return;
  // Clear of the notch and the status bar.
  if (auto* rt = dynamic_cast<engine::RectTransform*>(&transform())) rt->anchoredPosition.y -= kNotchMarginTop;
}

void IphoneXBottom::Start() {
  if (!ThisPlatform::IsIphoneX()) return;
  // Clear of the home indicator.
  if (auto* rt = dynamic_cast<engine::RectTransform*>(&transform())) rt->anchoredPosition.y += MARGIN_BOTTOM;
}

// Turns the duration into a number of steps: 0.5 seconds gives 30, so 0 to 90 moves by 3 per
// Update. A zero or negative duration still gives one step, which avoids dividing by zero and
// reaches the target on the next Update.
void NumberRunning::startRun(double from, double to, float seconds, std::function<void()> callback) {
  if (!text) text = GetComponent<engine::Text>();
  numFrom = from;
  numTo = to;
  timeRun = seconds;
  _callback = std::move(callback);
  // A fixed step per frame at the game's 60 frames per second.
  _offset = std::max(1, static_cast<int>(std::lround(std::max(0.0f, seconds) * 60)));
  step_ = (to - from) / _offset;
  value_ = from;
  _isRunning = true;
  Show(value_);
}

void NumberRunning::Update() {
  if (!_isRunning) return;
  value_ += step_;
  if (--_offset <= 0) {
    // Sets the exact target, since repeated additions can leave a small rounding error.
    value_ = numTo;
    _isRunning = false;
  }
  Show(value_);
  if (!_isRunning) {
    // Moved out before the call, so the callback can start a new run with its own callback.
    std::function<void()> done = std::move(_callback);
    _callback = nullptr;
    if (done) done();
  }
}

void NumberRunning::Show(double value) {
  engine::Text* t = text.get();
  if (!t) return;
  const double shown = std::round(value);
  t->text = prefix + (isDotFormat ? CommonFunction::getNumberDot(shown) : std::to_string(static_cast<long long>(shown))) +
            suffix;
}

}  // namespace kelvora
