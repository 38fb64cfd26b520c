// SPDX-License-Identifier: MIT
// Tween handles: the chainable settings and controls of one tween or
// sequence. A handle never owns its tween; once the tween is killed (or its
// runtime is gone) every call is ignored and queries read as inactive.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "engine/tween/ease.h"

namespace engine {

class Object;

enum class LoopType {
  Restart,      // each loop starts again from the start value
  Yoyo,         // every other loop plays backwards
  // Each loop carries on from where the last one ended. Shakes and sequences
  // have no change to carry on and play Incremental loops as Restart.
  Incremental,
};

enum class RotateMode {
  Fast,           // shortest way per axis, never more than 180° each
  FastBeyond360,  // the literal difference of the euler angles: 0 → 720 turns twice
  WorldAxisAdd,   // the end value is added about the world axes
  LocalAxisAdd,   // the end value is added about the object's own axes
};

// An id to find tweens by: none, an int or a string.
class TweenId {
 public:
  TweenId() = default;
  TweenId(int value) : value_(value) {}
  TweenId(std::string value) : value_(std::move(value)) {}
  TweenId(const char* value) : value_(std::string(value)) {}
  TweenId(std::string_view value) : value_(std::string(value)) {}
  bool empty() const { return std::holds_alternative<std::monostate>(value_); }
  bool operator==(const TweenId&) const = default;

 private:
  std::variant<std::monostate, int, std::string> value_;
};

using TweenCallback = std::function<void()>;

namespace detail {
class TweenCore;
class SequenceCore;
}  // namespace detail

// Settings and controls shared by tweens and sequences; setters return the
// handle itself so they chain: DOMove(t, to, 1).SetEase(Ease::OutBack).SetLoops(2).
template <class Self>
class TweenControls {
 public:
  // Until killed; a completed tween with SetAutoKill(false) stays active.
  bool IsActive() const;
  bool IsPlaying() const;
  bool IsComplete() const;
  // Seconds played, delay not included, every loop counted.
  float Elapsed() const;
  // Seconds of all loops without the delay; infinity for infinite loops.
  float Duration() const;
  int CompletedLoops() const;

  Self& SetEase(Ease ease, float overshoot = kDefaultOvershoot);
  Self& SetEase(EaseFunction curve);
  // Timing settings (delay, loops) are fixed once the tween has started or
  // was put in a sequence; later changes are ignored with a warning.
  Self& SetDelay(float seconds);
  // count -1 loops for ever (not allowed inside a sequence: played once there).
  Self& SetLoops(int count, LoopType type = LoopType::Restart);
  Self& SetId(TweenId id);
  // Tags the tween for Tweens::Kill(target). An engine Object target also
  // ties the tween's life to it: the tween is killed when the object goes.
  Self& SetTarget(const Object* target);
  Self& SetTarget(const Object& target) { return SetTarget(&target); }
  // A plain key with no lifetime tracking.
  Self& SetTarget(const void* key);
  // true: runs on real (unscaled) time, unaffected by Time::timeScale.
  Self& SetUpdate(bool independentUpdate);
  // false keeps the tween after completion, so it can be restarted.
  Self& SetAutoKill(bool autoKill);
  // The end value counts from the start value (start + end).
  Self& SetRelative(bool relative = true);

  Self& OnStart(TweenCallback fn);
  Self& OnUpdate(TweenCallback fn);
  Self& OnStepComplete(TweenCallback fn);
  Self& OnComplete(TweenCallback fn);
  Self& OnKill(TweenCallback fn);

  // Controls of a tween inside a sequence are ignored: the sequence drives it.
  void Play();
  void Pause();
  // Back to the start values and playing again (delay included when asked).
  void Restart(bool includeDelay = true);
  // Straight to the end (not for infinite loops), firing OnComplete; killed
  // afterwards unless auto-kill is off.
  void Complete();
  void Kill(bool complete = false);

  std::weak_ptr<detail::TweenCore> core() const { return core_; }

 protected:
  TweenControls() = default;
  explicit TweenControls(std::weak_ptr<detail::TweenCore> core) : core_(std::move(core)) {}
  // The tween, when it is alive and not killed.
  detail::TweenCore* live() const;
  Self& self() { return static_cast<Self&>(*this); }

  std::weak_ptr<detail::TweenCore> core_;
};

class TweenHandle : public TweenControls<TweenHandle> {
 public:
  TweenHandle() = default;
  explicit TweenHandle(std::weak_ptr<detail::TweenCore> core) : TweenControls(std::move(core)) {}
};

// A timeline of tweens, intervals and callbacks played as one tween: its
// delay, loops and ease apply to the whole. Tweens added to it belong to it
// from then on. Items can be added until the sequence first advances.
class Sequence : public TweenControls<Sequence> {
 public:
  Sequence() = default;
  explicit Sequence(std::weak_ptr<detail::TweenCore> core) : TweenControls(std::move(core)) {}

  // At the end of the timeline.
  Sequence& Append(const TweenHandle& tween);
  Sequence& Append(const Sequence& sequence);
  // Starting with the last appended (or joined) item.
  Sequence& Join(const TweenHandle& tween);
  Sequence& Join(const Sequence& sequence);
  // At `atSeconds` from the start of the timeline.
  Sequence& Insert(float atSeconds, const TweenHandle& tween);
  Sequence& Insert(float atSeconds, const Sequence& sequence);
  // At the start; everything already there moves later by its length.
  Sequence& Prepend(const TweenHandle& tween);
  Sequence& Prepend(const Sequence& sequence);
  Sequence& AppendInterval(float seconds);
  Sequence& PrependInterval(float seconds);
  // Runs once each time the playhead passes it.
  Sequence& AppendCallback(TweenCallback fn);
  Sequence& InsertCallback(float atSeconds, TweenCallback fn);

  operator TweenHandle() const { return TweenHandle(core_); }

 private:
  enum class Place { Append, Join, Insert, Prepend };
  Sequence& Add(const std::weak_ptr<detail::TweenCore>& tween, Place place, float at);
};

extern template class TweenControls<TweenHandle>;
extern template class TweenControls<Sequence>;

}  // namespace engine
