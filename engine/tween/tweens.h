// SPDX-License-Identifier: MIT
// The tween manager: a runtime service that owns every running tween and
// advances them once per frame, after the components' Update, on game time
// or (SetUpdate(true)) on real time. Reached through Tweens::Get(), which adds
// the service to the current runtime the first time it is needed.
//
// Timing: a tween advances for the first time in the first frame that begins
// after its creation, by that frame's whole delta; so a tween made before a
// Step, or in any hook of frame N, first moves in frame N + 1 (N + 1 being
// the next Step). Its start values are read when it first advances (after its
// delay), not at creation. Callbacks run on the main thread inside that update.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/runtime.h"
#include "engine/tween/tween.h"

namespace engine {

class Tweens final : public RuntimeService {
 public:
  // The manager of the current runtime, added to it when missing.
  static Tweens& Get();

  // Generic tweens of a value reached through a getter and a setter. They
  // have no target; SetTarget an engine Object to tie them to its life.
  static TweenHandle To(std::function<float()> getter, std::function<void(float)> setter, float end,
                        float duration);
  static TweenHandle To(std::function<Vector2()> getter, std::function<void(Vector2)> setter, Vector2 end,
                        float duration);
  static TweenHandle To(std::function<Vector3()> getter, std::function<void(Vector3)> setter, Vector3 end,
                        float duration);
  static TweenHandle To(std::function<Color()> getter, std::function<void(Color)> setter, Color end,
                        float duration);
  // Only the alpha of the colour moves; the other channels are read each frame.
  static TweenHandle ToAlpha(std::function<Color()> getter, std::function<void(Color)> setter, float endAlpha,
                             float duration);
  // An empty sequence, playing from the next frame like any tween. Its own
  // ease is Linear unless set (the items inside keep theirs).
  static engine::Sequence Sequence();
  // Runs `fn` after `delaySeconds` (of real time when ignoreTimeScale).
  static TweenHandle DelayedCall(float delaySeconds, TweenCallback fn, bool ignoreTimeScale = false);

  // Kill the tweens tagged with `target` (a tween also counts when one of the
  // tweens inside a sequence has it: the whole sequence goes). With `complete`
  // each jumps to its end first and fires OnComplete. Returns how many.
  static int Kill(const Object* target, bool complete = false);
  static int Kill(const Object& target, bool complete = false) { return Kill(&target, complete); }
  static int Kill(const void* targetKey, bool complete = false);
  // A string literal is an id, not a target: use KillById.
  static int Kill(const char*, bool = false) = delete;
  static int KillById(const TweenId& id, bool complete = false);
  static int KillAll(bool complete = false);
  static int Complete(const Object* target);
  static bool IsTweening(const Object* target);

  // Tweens that are active, playing and not yet complete.
  static int PlayingCount();
  // Tweens that are active (not killed), playing or not.
  static int ActiveCount();

  // The ease new tweens get (OutQuad unless changed), per runtime.
  static Ease defaultEase();
  static void SetDefaultEase(Ease ease);

  // Registers a new top-level tween; used by the shortcut functions.
  std::weak_ptr<detail::TweenCore> Add(std::shared_ptr<detail::TweenCore> tween);

  void OnAfterUpdate() override;
  // Drops every tween without callbacks: the objects they touch are gone.
  void OnShutdown() override;

 private:
  template <class Filter>
  int KillWhere(Filter filter, bool complete);
  void Sweep();

  std::vector<std::shared_ptr<detail::TweenCore>> tweens_;
  std::uint64_t nextSerial_ = 1;
  Ease defaultEase_ = Ease::OutQuad;
  bool updating_ = false;
};

}  // namespace engine
