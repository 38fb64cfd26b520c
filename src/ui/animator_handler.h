// SPDX-License-Identifier: MIT
// AnimatorHandler: plays animator states from their start with update and end callbacks fed by
// events placed in the clips, and switches the animator off once a one-shot state has ended.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/game_behaviour.h"
#include "engine/core/object.h"
#include "engine/ui/animator.h"

namespace kelvora {

class AnimatorHandler : public GameBehaviour, public engine::IAnimationEventReceiver {
 public:
  static inline const std::string _NEXT_EVENT_NAME = "NEXT";

  engine::Ref<engine::Animator> _animator;  // this object's animator when unset
  std::string _animationName;
  std::function<void(const std::string&)> _updateCallback;
  std::function<void()> _endCallback;
  bool _isCallbacked = true;
  bool _isForcePlayMode = false;
  engine::CoroutineId _disableAnimatorJob = 0;  // the running wait-and-disable routine, or 0

  void Awake() override;

  void Play(const std::string& animationName) { Play(animationName, nullptr, nullptr, false); }
  void Play(const std::string& animationName, std::function<void()> endCallback) {
    Play(animationName, nullptr, std::move(endCallback), false);
  }
  void Play(const std::string& animationName, std::function<void(const std::string&)> updateCallback,
            std::function<void()> endCallback, bool forcePlayMode = false);
  // Play with an update callback that runs `nextCallback` on the event "NEXT".
  void PlayWithNext(const std::string& animationName, std::function<void()> nextCallback,
                    std::function<void()> endCallback = nullptr, bool forcePlayMode = false);

  // Targets of events placed in animation clips.
  void OnAnimationUpdate(const std::string& eventName);
  void OnAnimationEnd(int parameter);
  void SetActive(const engine::AnimationEvent& event);
  void Destroy();
  void PlaySE(const std::string& seName);
  void PlayBundledSE(const std::string& seName);
  void PlayJingle(const std::string& jingleName);
  // Routes the clip events above by function name.
  void OnAnimationEvent(const engine::AnimationEvent& e) override;

  bool HasState(const std::string& name) const;
  bool IsCurrentAnimation(const std::string& name) const;
  // The current state has that name and has not reached its end.
  bool IsPlaying(const std::string& name) const;
  bool IsPlayingLoop(const std::string& name) const;
  // Shows `name` at its end; with `checkLoop`, only when the current state does not loop.
  void MoveToLastFrame(const std::string& name, bool checkLoop = false);
  void MoveToLastFrameOfPrevAnimation();
  void SetTrigger(const std::string& name);
  void EnableAnimator(bool enabled);

 private:
  engine::Animator* animator();
  engine::Animator* animator() const { return _animator.get(); }
  void StopDisableJob();
  engine::Coroutine WaitAndDisable(std::string stateName);
};

}  // namespace kelvora
