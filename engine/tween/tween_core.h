// SPDX-License-Identifier: MIT
// Internals of the tween module: the playable state every tween and sequence
// shares, and the value, rotation, jump and shake tweens built on it. Game
// code uses tween.h, tweens.h and shortcuts.h instead.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/tween/ease.h"
#include "engine/tween/tween.h"

namespace engine::detail {

class SequenceCore;

class TweenCore {
 public:
  virtual ~TweenCore() = default;

  // --- settings ---
  TweenId id;
  const void* targetKey = nullptr;
  std::shared_ptr<Liveness> targetLiveness;  // set when the target is an engine Object
  float delay = 0;
  float duration = 0;  // one loop, seconds
  int loops = 1;       // -1: for ever
  LoopType loopType = LoopType::Restart;
  Ease ease = Ease::OutQuad;
  float overshoot = kDefaultOvershoot;
  EaseFunction customEase;
  bool autoKill = true;
  bool relative = false;
  bool independentUpdate = false;
  TweenCallback onStart, onUpdate, onStepComplete, onComplete, onKill;

  // --- state ---
  SequenceCore* parent = nullptr;  // the owning sequence, when nested
  std::uint64_t createdFrame = 0;
  std::uint64_t serial = 0;        // creation order in its manager; seeds shakes
  bool playing = true;
  bool started = false;   // start values captured, OnStart fired
  bool complete = false;
  bool killed = false;
  bool rendered = false;
  double position = 0;    // seconds since play began, delay included
  int completedLoops = 0;

  bool infinite() const { return loops < 0 && duration > 0; }
  // Delay plus every loop; infinity for infinite loops.
  double FullDuration() const;
  // False when this tween (or one inside it) animates a destroyed object.
  virtual bool TargetsAlive() const;
  // Whether this tween or one inside it has this target / id.
  virtual bool HasTarget(const void* key) const { return targetKey == key; }
  virtual bool HasId(const TweenId& wanted) const { return !id.empty() && id == wanted; }
  bool locked() const { return started || parent != nullptr; }

  // Moves the playhead to `to` seconds (clamped to the tween's span), applies
  // the values and fires the callbacks that passing there implies.
  void Goto(double to);
  // Puts the start values back and forgets progress (not OnStart).
  virtual void Rewind();
  // Marks this tween (and what it holds) killed; fires OnKill when asked.
  virtual void MarkKilled(bool fireOnKill);

 protected:
  // Reads the start values; runs once, when the tween first starts.
  virtual void Startup() {}
  // `progress` is the eased progress of the current loop, `loop` its index.
  virtual void Apply(float progress, int loop) = 0;
  float Progress(float t) const;
  // How many whole changes an Incremental loop adds.
  int Increments(int loop) const { return loopType == LoopType::Incremental ? loop : 0; }
  bool Fire(const TweenCallback& fn);  // false when the tween got killed by it
};

// A plain interval with nothing to animate (delayed calls).
class EmptyTween final : public TweenCore {
 protected:
  void Apply(float, int) override {}
};

// Arithmetic the value tweens need, for every type they animate.
inline float AddScaled(float a, float b, float s) { return a + b * s; }
inline Vector2 AddScaled(Vector2 a, Vector2 b, float s) { return a + b * s; }
inline Vector3 AddScaled(Vector3 a, Vector3 b, float s) { return a + b * s; }
inline Color AddScaled(Color a, Color b, float s) {
  return {a.r + b.r * s, a.g + b.g * s, a.b + b.b * s, a.a + b.a * s};
}
inline float Difference(float a, float b) { return a - b; }
inline Vector2 Difference(Vector2 a, Vector2 b) { return a - b; }
inline Vector3 Difference(Vector3 a, Vector3 b) { return a - b; }
inline Color Difference(Color a, Color b) { return {a.r - b.r, a.g - b.g, a.b - b.b, a.a - b.a}; }

// From the getter's value at start to `end` (or start + end when relative).
template <class T>
class ValueTween final : public TweenCore {
 public:
  ValueTween(std::function<T()> getter, std::function<void(T)> setter, T end)
      : getter_(std::move(getter)), setter_(std::move(setter)), end_(end) {}

 protected:
  void Startup() override {
    start_ = getter_();
    resolvedEnd_ = relative ? AddScaled(start_, end_, 1) : end_;
    change_ = Difference(resolvedEnd_, start_);
  }
  void Apply(float progress, int loop) override {
    const int increments = Increments(loop);
    // The ends are set exactly, not as start + change, which may round.
    if (increments == 0 && progress == 1.0f) {
      setter_(resolvedEnd_);
    } else if (increments == 0 && progress == 0.0f) {
      setter_(start_);
    } else {
      setter_(AddScaled(start_, change_, static_cast<float>(increments) + progress));
    }
  }

 private:
  std::function<T()> getter_;
  std::function<void(T)> setter_;
  T end_;
  T resolvedEnd_{};
  T start_{};
  T change_{};
};

// Rotation of a transform, locally or in the world, in one of the rotate modes.
class RotateTween final : public TweenCore {
 public:
  RotateTween(std::function<Quaternion()> getter, std::function<void(Quaternion)> setter, Vector3 endEuler,
              RotateMode mode)
      : getter_(std::move(getter)), setter_(std::move(setter)), end_(endEuler), mode_(mode) {}

 protected:
  void Startup() override;
  void Apply(float progress, int loop) override;

 private:
  std::function<Quaternion()> getter_;
  std::function<void(Quaternion)> setter_;
  Vector3 end_;
  RotateMode mode_;
  Quaternion startRotation_;
  Vector3 startEuler_;
  Vector3 change_;
};

// A straight line from start to end plus `jumps` arcs of `power` height.
class JumpTween final : public TweenCore {
 public:
  JumpTween(std::function<Vector3()> getter, std::function<void(Vector3)> setter, Vector3 end, float power,
            int jumps, bool snapping)
      : getter_(std::move(getter)), setter_(std::move(setter)), end_(end), power_(power),
        jumps_(jumps < 1 ? 1 : jumps), snapping_(snapping) {}

 protected:
  void Startup() override;
  void Apply(float progress, int loop) override;

 private:
  std::function<Vector3()> getter_;
  std::function<void(Vector3)> setter_;
  Vector3 end_;
  float power_;
  int jumps_;
  bool snapping_;
  Vector3 start_;
  Vector3 change_;
};

struct ShakeSettings {
  Vector3 strength;
  int vibrato = 10;        // shakes per second
  float randomness = 90;   // degrees a new direction may stray from the reverse of the last
  bool snapping = false;   // whole units only
  bool fadeOut = true;     // amplitudes shrink to nothing towards the end
};

// Piecewise-linear shaking around the start value, through offsets whose
// directions come from a pseudo-random sequence seeded by the tween's serial,
// ending exactly at the start value.
class ShakeTween final : public TweenCore {
 public:
  ShakeTween(std::function<Vector3()> getter, std::function<void(Vector3)> setter, ShakeSettings settings)
      : getter_(std::move(getter)), setter_(std::move(setter)), settings_(settings) {}
  const std::vector<Vector3>& offsets() const { return offsets_; }

 protected:
  void Startup() override;
  void Apply(float progress, int loop) override;

 private:
  std::function<Vector3()> getter_;
  std::function<void(Vector3)> setter_;
  ShakeSettings settings_;
  Vector3 start_;
  std::vector<Vector3> offsets_;  // first and last are zero
};

class SequenceCore final : public TweenCore {
 public:
  struct Entry {
    double at = 0;
    std::shared_ptr<TweenCore> tween;  // or a callback
    TweenCallback callback;
    double end() const { return tween ? at + tween->FullDuration() : at; }
  };

  bool TargetsAlive() const override;
  bool HasTarget(const void* key) const override;
  bool HasId(const TweenId& wanted) const override;
  void Rewind() override;
  void MarkKilled(bool fireOnKill) override;

  // Timeline building; false (nothing changed) once the sequence started.
  bool Add(std::shared_ptr<TweenCore> tween, double at);
  bool AddCallback(TweenCallback fn, double at);
  void Shift(double seconds);  // for Prepend
  double lastAppendAt = 0;     // where Join puts its item

 protected:
  void Apply(float progress, int loop) override;

 private:
  void RenderChildren(double playhead);
  void UpdateDuration();

  std::vector<Entry> entries_;
  bool sorted_ = false;
  double playhead_ = -1;  // last rendered time on the timeline in this loop; -1 before any
  int lastLoop_ = 0;
};

}  // namespace engine::detail
