// SPDX-License-Identifier: MIT
#include "engine/ui/animator.h"

#include <algorithm>
#include <cmath>

#include "engine/core/debug.h"
#include "engine/core/game_object.h"
#include "engine/core/runtime.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"

namespace engine {

// Plays clips of keyframed tracks on an object and its children. Update passes the frame time to
// Advance, which takes at most one transition, moves the clock, fires the events passed and then
// applies the pose. The clock grows without wrapping; Apply and FireEvents fold it into the clip's
// length themselves. Play resets the clock and shows the pose at once, but leaves events to the
// next Advance. Event handlers may call Play, so Advance checks whether the state changed before
// it goes on.
float AnimationTrack::Evaluate(float time) const {
  if (keys.empty()) return 0;
  if (time <= keys.front().time) return keys.front().value;
  if (time >= keys.back().time) return keys.back().value;
  // Needs the keys in time order. The two early returns above guarantee a key on each side of
  // `time`, so both `it` and the one before it exist.
  auto it = std::upper_bound(keys.begin(), keys.end(), time, [](float t, const Keyframe& k) { return t < k.time; });
  const Keyframe& b = *it;
  const Keyframe& a = *(it - 1);
  if (stepped || b.time <= a.time) return a.value;
  // With keys (0, 0) and (2, 10), time 0.5 gives 0 + 10 * 0.5 / 2 = 2.5.
  return a.value + (b.value - a.value) * (time - a.time) / (b.time - a.time);
}

AnimationTrack AnimationTrack::ScaleXY(std::string path, std::vector<Keyframe> keys) {
  return {std::move(path),
          [](GameObject& go, float v) {
            go.transform().localScale.x = v;
            go.transform().localScale.y = v;
          },
          std::move(keys)};
}

AnimationTrack AnimationTrack::AnchoredPositionX(std::string path, std::vector<Keyframe> keys) {
  return {std::move(path),
          [](GameObject& go, float v) {
            // An object without a RectTransform is left alone.
            if (auto* rt = dynamic_cast<RectTransform*>(&go.transform())) rt->anchoredPosition.x = v;
          },
          std::move(keys)};
}

AnimationTrack AnimationTrack::AnchoredPositionY(std::string path, std::vector<Keyframe> keys) {
  return {std::move(path),
          [](GameObject& go, float v) {
            if (auto* rt = dynamic_cast<RectTransform*>(&go.transform())) rt->anchoredPosition.y = v;
          },
          std::move(keys)};
}

AnimationTrack AnimationTrack::RotationZ(std::string path, std::vector<Keyframe> keys) {
  // Replaces the whole local rotation, so any x or y rotation is lost.
  return {std::move(path), [](GameObject& go, float v) { go.transform().localRotation = Quaternion::Euler(0, 0, v); },
          std::move(keys)};
}

AnimationTrack AnimationTrack::Alpha(std::string path, std::vector<Keyframe> keys) {
  return {std::move(path),
          [](GameObject& go, float v) {
            // The group takes precedence, and the graphic's own colour then stays as it was. An
            // object with neither is left alone.
            if (auto* group = go.GetComponent<CanvasGroup>()) {
              group->alpha = v;
            } else if (auto* g = go.GetComponent<Graphic>()) {
              g->color.a = v;
            }
          },
          std::move(keys)};
}

AnimationTrack AnimationTrack::Active(std::string path, std::vector<Keyframe> keys) {
  AnimationTrack t{std::move(path),
                   [](GameObject& go, float v) {
                     const bool on = v >= 0.5f;
                     // Calls SetActive only on a change, as the track is applied on each advance.
                     if (go.activeSelf() != on) go.SetActive(on);
                   },
                   std::move(keys)};
  // Holding makes the switch happen at the key: with keys (0, 0) and (1, 1), a linear track would
  // turn the object on at 0.5 seconds.
  t.stepped = true;
  return t;
}

// The first of two states with the same name wins. The pointer refers into `states`, so it must
// not be kept across changes to that vector.
const AnimationClip* Animator::Find(std::string_view name) const {
  for (const auto& s : states) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

bool Animator::HasState(int layer, std::string_view name) const { return layer == 0 && Find(name) != nullptr; }

void Animator::Play(std::string_view name, int layer, float normalizedTime) {
  const AnimationClip* clip = Find(name);
  if (layer != 0 || !clip) {
    Debug::LogWarning("Animator.Play: no state '" + std::string(name) + "' on layer " + std::to_string(layer) +
                      " @ " + gameObject().ToString());
    return;
  }
  // Find returns a pointer into `states`, so the subtraction gives the index.
  current_ = static_cast<int>(clip - states.data());
  // A normalizedTime of 0.5 on a 2 second clip starts at 1 second; negative values start at 0.
  time_ = std::max(0.0f, normalizedTime) * clip->length;
  firstStep_ = true;
  Apply();
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
  AnimatorStateInfo info;
  // With no state playing, the caller gets an info with an empty name. The upper bound matters
  // because `states` is public and may have shrunk.
  if (layer != 0 || current_ < 0 || current_ >= static_cast<int>(states.size())) return info;
  const AnimationClip& c = states[current_];
  info.name = c.name;
  info.length = c.length;
  info.loop = c.loop;
  // 3 seconds into a 2 second clip gives 1.5; a clip of zero length reports 1.
  info.normalizedTime = c.length > 0 ? time_ / c.length : 1.0f;
  return info;
}

void Animator::SetTrigger(std::string_view name) {
  // Each name is held once, so setting a trigger twice before it is used still causes one
  // transition.
  if (!IsTriggerSet(name)) triggers_.emplace_back(name);
}

void Animator::ResetTrigger(std::string_view name) { std::erase(triggers_, std::string(name)); }

bool Animator::IsTriggerSet(std::string_view name) const {
  return std::find(triggers_.begin(), triggers_.end(), name) != triggers_.end();
}

void Animator::Apply() {
  if (current_ < 0) return;
  const AnimationClip& c = states[current_];
  float t = time_;
  if (c.loop && c.length > 0) {
    // At 2.5 seconds a 2 second loop shows its pose at 0.5; at exactly 2 it is back at the start.
    t = std::fmod(time_, c.length);
  } else {
    // A finished clip holds its last pose.
    t = std::min(time_, c.length);
  }
  for (const AnimationTrack& track : c.tracks) {
    if (!track.apply) continue;
    // The path is looked up at each call, and a track whose child is not found is skipped.
    Transform* target = track.path.empty() ? &transform() : transform().Find(track.path);
    if (target) track.apply(target->gameObject(), track.Evaluate(t));
  }
}

void Animator::FireEvents(float from, float to) {
  // Events at times in (from, to]; the first step of a state includes `from`.
  const AnimationClip& c = states[current_];
  if (c.events.empty()) return;
  std::vector<std::pair<float, const AnimationEvent*>> due;
  const bool inclusive = firstStep_;
  auto consider = [&](float at, const AnimationEvent& e) {
    if ((at > from || (inclusive && at == from)) && at <= to) due.emplace_back(at, &e);
  };
  if (c.loop && c.length > 0) {
    const float endLoop = std::floor(to / c.length);
    // Visits each loop the step touches. With length 2 and a step from 3.5 to 4.5, k runs over 1
    // and 2, so an event at 0.5 is tried at 2.5 and 4.5 and fires once, at 4.5.
    for (float k = std::floor(from / c.length); k <= endLoop; k += 1) {
      for (const AnimationEvent& e : c.events) consider(k * c.length + e.time, e);
    }
  } else {
    // An event placed past the end of the clip fires at the end.
    for (const AnimationEvent& e : c.events) consider(std::min(e.time, c.length), e);
  }
  // Clip events need not be listed in time order, and a step may span several loops. Events at the
  // same time keep the clip's order.
  std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const int state = current_;
  for (const auto& [at, event] : due) {
    const AnimationEvent e = *event;
    onEvent.Invoke(e);
    // Components hear the event after the listeners of `onEvent`, and disabled ones are skipped.
    // The state check comes after this loop, so the remaining receivers still get this event when
    // one of them switches state.
    for (auto* receiver : gameObject().GetComponents<IAnimationEventReceiver>()) {
      if (auto* comp = dynamic_cast<Component*>(receiver); comp && !comp->isActiveAndEnabled()) continue;
      receiver->OnAnimationEvent(e);
    }
    // A receiver that plays another state ends this state's events.
    if (current_ != state || !isActiveAndEnabled()) return;
  }
}

// The first matching transition in list order wins, so earlier entries have priority.
bool Animator::TakeTransition() {
  if (current_ < 0) return false;
  const std::string& now = states[current_].name;
  const AnimationClip& c = states[current_];
  for (const AnimatorTransition& tr : transitions) {
    if (!tr.from.empty() && tr.from != now) continue;
    if (tr.trigger.empty()) {
      // Without a trigger, a transition needs a named `from` state that does not loop and has
      // reached its end.
      if (c.loop || time_ < c.length || tr.from.empty()) continue;
    } else if (!IsTriggerSet(tr.trigger)) {
      continue;
    }
    // The trigger is used up by the transition; one that no transition matches stays set.
    if (!tr.trigger.empty()) ResetTrigger(tr.trigger);
    Play(tr.to);
    return true;
  }
  return false;
}

void Animator::Advance(float seconds) {
  if (current_ < 0 || states.empty()) return;
  // Runs before the clock moves, so a clip that reaches its end in this call switches in the next
  // one, and the new state then advances by that call's full time.
  TakeTransition();
  const AnimationClip& c = states[current_];
  const float from = time_;
  // A negative speed does not play backwards; the clock stands still.
  float to = time_ + std::max(0.0f, seconds * speed);
  // Stored before clamping, so normalizedTime keeps growing after a clip has finished.
  time_ = to;
  if (!c.loop) to = std::min(to, c.length);
  // Clamping both ends makes end events fire once: with length 1, a step from 0.9 to 1.2 covers
  // 0.9 to 1, and the next covers 1 to 1, which is empty.
  const float fireFrom = c.loop ? from : std::min(from, c.length);
  const int state = current_;
  // The first step runs even when no time passes, so events at the start time still fire.
  if (to > fireFrom || firstStep_) FireEvents(fireFrom, to);
  // If a handler switched state, Play has already applied the new pose and set firstStep_, which
  // must survive for the new state's start events.
  if (current_ == state) {
    firstStep_ = false;
    Apply();
  }
}

void Animator::OnEnable() {
  // Enabling starts over from the default state, as a freshly shown object
  // does; triggers set just before (PlayOnEnable's) are kept.
  if (states.empty()) return;
  const std::string& name = defaultState.empty() ? states.front().name : defaultState;
  Play(name);
}

void Animator::Update() {
  // Unscaled time keeps the animation moving while game time is slowed or stopped.
  Advance(updateMode == UpdateMode::UnscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime());
}

}  // namespace engine
