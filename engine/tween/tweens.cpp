// SPDX-License-Identifier: MIT
// The tween manager service: creation, the per-frame update and the global
// kill / query functions.
#include "engine/tween/tweens.h"

#include <algorithm>

#include "engine/tween/tween_core.h"

namespace engine {

// Builds tweens, keeps them in one list and drives the top-level ones once per frame. The factory
// functions make a core, pass it to Add for its serial, frame and ease, and hand back a handle
// that does not own it. A tween with a parent is skipped by the update, kills and queries here,
// because its sequence drives it. Killing only marks a tween; Sweep erases it later, and not while
// the update pass is walking the list.
Tweens& Tweens::Get() {
  Runtime& runtime = Runtime::Get();
  if (auto* existing = runtime.GetService<Tweens>()) return *existing;
  return runtime.AddService<Tweens>();
}

// Writes the default ease over whatever the core held, so a caller that wants another ease must
// set it after this call.
std::weak_ptr<detail::TweenCore> Tweens::Add(std::shared_ptr<detail::TweenCore> tween) {
  tween->serial = nextSerial_++;
  tween->createdFrame = Runtime::Get().time().frameCount;
  tween->ease = defaultEase_;
  // Taken before the move below, which leaves `tween` empty.
  std::weak_ptr<detail::TweenCore> handle = tween;
  tweens_.push_back(std::move(tween));
  return handle;
}

namespace {
template <class T>
TweenHandle MakeValueTween(std::function<T()> getter, std::function<void(T)> setter, T end, float duration) {
  auto core = std::make_shared<detail::ValueTween<T>>(std::move(getter), std::move(setter), end);
  // A negative duration becomes 0.
  core->duration = std::max(0.0f, duration);
  return TweenHandle(Tweens::Get().Add(std::move(core)));
}
}  // namespace

TweenHandle Tweens::To(std::function<float()> getter, std::function<void(float)> setter, float end, float duration) {
  return MakeValueTween<float>(std::move(getter), std::move(setter), end, duration);
}
TweenHandle Tweens::To(std::function<Vector2()> getter, std::function<void(Vector2)> setter, Vector2 end,
                       float duration) {
  return MakeValueTween<Vector2>(std::move(getter), std::move(setter), end, duration);
}
TweenHandle Tweens::To(std::function<Vector3()> getter, std::function<void(Vector3)> setter, Vector3 end,
                       float duration) {
  return MakeValueTween<Vector3>(std::move(getter), std::move(setter), end, duration);
}
TweenHandle Tweens::To(std::function<Color()> getter, std::function<void(Color)> setter, Color end,
                       float duration) {
  return MakeValueTween<Color>(std::move(getter), std::move(setter), end, duration);
}

TweenHandle Tweens::ToAlpha(std::function<Color()> getter, std::function<void(Color)> setter, float endAlpha,
                            float duration) {
  auto get = [getter] { return getter().a; };
  // Each write reads the colour again and replaces only its alpha, so other code can change the
  // remaining channels while the tween runs.
  auto set = [getter, setter](float a) { setter(getter().WithAlpha(a)); };
  return MakeValueTween<float>(get, set, endAlpha, duration);
}

engine::Sequence Tweens::Sequence() {
  auto core = std::make_shared<detail::SequenceCore>();
  // Stays valid after the move, since the manager's list then owns the same object. It is needed
  // because the ease can only be set once Add has written the default.
  detail::SequenceCore& raw = *core;
  engine::Sequence sequence(Get().Add(std::move(core)));
  // A timeline of timed steps is not warped unless asked for.
  raw.ease = Ease::Linear;
  return sequence;
}

TweenHandle Tweens::DelayedCall(float delaySeconds, TweenCallback fn, bool ignoreTimeScale) {
  auto core = std::make_shared<detail::EmptyTween>();
  // The wait is the tween's duration, and `fn` is its completion callback, so a kill without
  // completing drops the call.
  core->duration = std::max(0.0f, delaySeconds);
  core->onComplete = std::move(fn);
  core->independentUpdate = ignoreTimeScale;
  return TweenHandle(Get().Add(std::move(core)));
}

void Tweens::OnAfterUpdate() {
  const TimeState& time = Runtime::Get().time();
  // Makes Sweep return early, so a callback that kills tweens cannot shift the list under the
  // index loop.
  updating_ = true;
  // Tweens made by callbacks during this pass are appended and wait for the next frame.
  for (std::size_t i = 0; i < tweens_.size(); ++i) {
    // A copy of the pointer, not a reference: a callback may append a tween and reallocate the
    // list.
    std::shared_ptr<detail::TweenCore> tween = tweens_[i];
    if (tween->killed || tween->parent || !tween->playing || tween->complete) continue;
    // A tween created in frame 10 is passed over while the count is 10 and first moves in frame
    // 11.
    if (tween->createdFrame >= time.frameCount) continue;
    // Its object was destroyed: stop before touching it.
    if (!tween->TargetsAlive()) {
      tween->MarkKilled(true);
      continue;
    }
    const float dt = tween->independentUpdate ? time.unscaledDeltaTime : time.deltaTime;
    tween->Goto(tween->position + dt);
    // With autoKill off, a finished tween stays in the list and later passes skip it as complete.
    if (tween->complete && tween->autoKill) tween->MarkKilled(true);
  }
  updating_ = false;
  Sweep();
}

void Tweens::OnShutdown() {
  tweens_.clear();
}

void Tweens::Sweep() {
  if (updating_) return;
  // A tween that joined a sequence leaves the list here; the sequence's entry shares ownership and
  // keeps it alive.
  std::erase_if(tweens_, [](const auto& t) { return t->killed || t->parent; });
}

template <class Filter>
int Tweens::KillWhere(Filter filter, bool complete) {
  // A copy: OnKill / OnComplete callbacks may create or kill tweens meanwhile.
  const auto snapshot = tweens_;
  int count = 0;
  for (const auto& t : snapshot) {
    // Killed is checked at each turn because a callback from an earlier tween may have killed this
    // one, which is then not counted.
    if (t->killed || t->parent || !filter(*t)) continue;
    // An infinite tween has no end to jump to, and one with a destroyed target must not be
    // applied; both are still killed and counted.
    if (complete && !t->infinite() && t->TargetsAlive()) t->Goto(t->FullDuration());
    t->MarkKilled(true);
    ++count;
  }
  Sweep();
  return count;
}

int Tweens::Kill(const Object* target, bool complete) {
  // The cast picks the overload below instead of calling this one again, and the key compared is
  // the address of the Object base.
  return Kill(static_cast<const void*>(target), complete);
}

int Tweens::Kill(const void* targetKey, bool complete) {
  // Tweens without a target hold a null key, so a null here would match them.
  if (!targetKey) return 0;
  return Get().KillWhere([targetKey](const detail::TweenCore& t) { return t.HasTarget(targetKey); }, complete);
}

int Tweens::KillById(const TweenId& id, bool complete) {
  if (id.empty()) return 0;
  return Get().KillWhere([&id](const detail::TweenCore& t) { return t.HasId(id); }, complete);
}

// A sequence counts as one, and tweens created by callbacks during the call survive because they
// are not in the snapshot.
int Tweens::KillAll(bool complete) {
  return Get().KillWhere([](const detail::TweenCore&) { return true; }, complete);
}

// Unlike Kill, leaves infinite tweens running and keeps finished ones whose autoKill is off.
// Paused tweens are completed too. A tween whose target is destroyed is killed but not counted.
int Tweens::Complete(const Object* target) {
  if (!target) return 0;
  Tweens& self = Get();
  const void* key = static_cast<const void*>(target);
  const auto snapshot = self.tweens_;
  int count = 0;
  for (const auto& t : snapshot) {
    if (t->killed || t->parent || t->complete || t->infinite() || !t->HasTarget(key)) continue;
    if (!t->TargetsAlive()) {
      t->MarkKilled(true);
      continue;
    }
    t->Goto(t->FullDuration());
    if (t->complete && t->autoKill) t->MarkKilled(true);
    ++count;
  }
  self.Sweep();
  return count;
}

// A paused tween does not count; one still waiting out its delay does.
bool Tweens::IsTweening(const Object* target) {
  const void* key = static_cast<const void*>(target);
  const auto& list = Get().tweens_;
  return std::any_of(list.begin(), list.end(), [key](const auto& t) {
    return !t->killed && !t->parent && t->playing && !t->complete && t->HasTarget(key);
  });
}

int Tweens::PlayingCount() {
  const auto& list = Get().tweens_;
  return static_cast<int>(std::count_if(list.begin(), list.end(), [](const auto& t) {
    return !t->killed && !t->parent && t->playing && !t->complete;
  }));
}

// Also counts paused tweens and completed ones kept by autoKill being off, which PlayingCount
// leaves out.
int Tweens::ActiveCount() {
  const auto& list = Get().tweens_;
  return static_cast<int>(
      std::count_if(list.begin(), list.end(), [](const auto& t) { return !t->killed && !t->parent; }));
}

Ease Tweens::defaultEase() { return Get().defaultEase_; }
// Affects later tweens only, since Add copies the ease into each core.
void Tweens::SetDefaultEase(Ease ease) { Get().defaultEase_ = ease; }

}  // namespace engine
