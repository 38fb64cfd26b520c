// SPDX-License-Identifier: MIT
// Animator: plays named states (clips) of keyframed properties on an object
// and its children — length, loop flag and events at given times — on one
// layer, with triggers that move between states and optional exit-time
// transitions. Events go to components implementing IAnimationEventReceiver
// on the animator's object and to `onEvent`.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/ui/ui_event.h"

namespace engine {

struct AnimationEvent {
  float time = 0;  // seconds into the clip
  std::string functionName;
  std::string stringParameter;
  float floatParameter = 0;
  int intParameter = 0;
};

struct Keyframe {
  float time = 0;
  float value = 0;
};

// One animated value: keys in time order, linear between them (held with
// `stepped`), applied to the object at `path` below the animator's ("" is
// the animator's own object; "a/b" walks down).
struct AnimationTrack {
  std::string path;
  std::function<void(GameObject&, float)> apply;
  std::vector<Keyframe> keys;
  bool stepped = false;

  float Evaluate(float time) const;

  // Ready-made properties.
  static AnimationTrack ScaleXY(std::string path, std::vector<Keyframe> keys);
  static AnimationTrack AnchoredPositionX(std::string path, std::vector<Keyframe> keys);
  static AnimationTrack AnchoredPositionY(std::string path, std::vector<Keyframe> keys);
  static AnimationTrack RotationZ(std::string path, std::vector<Keyframe> keys);  // degrees
  // The alpha of the object's Graphic (or CanvasGroup when it has one).
  static AnimationTrack Alpha(std::string path, std::vector<Keyframe> keys);
  // Active when the value is at least 0.5 (always stepped).
  static AnimationTrack Active(std::string path, std::vector<Keyframe> keys);
};

struct AnimationClip {
  std::string name;
  float length = 1;  // seconds
  bool loop = false;
  std::vector<AnimationTrack> tracks;
  std::vector<AnimationEvent> events;
};

// From `from` (empty: any state) to `to` when `trigger` is set, or, with an
// empty trigger, when `from` has played to its end.
struct AnimatorTransition {
  std::string from;
  std::string trigger;
  std::string to;
};

struct AnimatorStateInfo {
  std::string name;
  float length = 0;
  bool loop = false;
  // Time over length; grows past 1 (each loop adds 1; a finished clip keeps counting).
  float normalizedTime = 0;
  bool IsName(std::string_view n) const { return name == n; }
};

class IAnimationEventReceiver {
 public:
  virtual ~IAnimationEventReceiver() = default;
  virtual void OnAnimationEvent(const AnimationEvent& e) = 0;
};

class Animator final : public Component {
 public:
  enum class UpdateMode { Normal, UnscaledTime };

  std::vector<AnimationClip> states;
  std::vector<AnimatorTransition> transitions;
  // Played when the animator is enabled (empty: the first state).
  std::string defaultState;
  float speed = 1;
  UpdateMode updateMode = UpdateMode::Normal;
  UiEvent<const AnimationEvent&> onEvent;

  bool HasState(int layer, std::string_view name) const;
  // Starts `name` at `normalizedTime` on layer 0 (the only layer). Unknown
  // names log a warning and change nothing.
  void Play(std::string_view name, int layer = 0, float normalizedTime = 0);
  AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer = 0) const;
  // States switch at once; there is never a blend in progress.
  bool IsInTransition(int /*layer*/) const { return false; }
  void SetTrigger(std::string_view name);
  void ResetTrigger(std::string_view name);
  bool IsTriggerSet(std::string_view name) const;

  // Advances the current state by `seconds` (before speed), firing the
  // events passed and applying the pose. Update calls it with the frame time.
  void Advance(float seconds);

  void OnEnable() override;
  void Update() override;

 private:
  const AnimationClip* Find(std::string_view name) const;
  void Apply();
  void FireEvents(float from, float to);
  bool TakeTransition();

  int current_ = -1;
  float time_ = 0;         // seconds into the state, growing
  bool firstStep_ = false;  // events at the start time fire on the first advance
  std::vector<std::string> triggers_;
};

}  // namespace engine
