// SPDX-License-Identifier: MIT
#include "ui/animator_handler.h"

#include <vector>

#include "engine/core/debug.h"
#include "engine/core/game_object.h"
#include "engine/core/text.h"

namespace kelvora {

namespace {

std::string Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

}  // namespace

void AnimatorHandler::Awake() {
  if (!_animator) _animator = GetComponent<engine::Animator>();
}

engine::Animator* AnimatorHandler::animator() {
  if (!_animator) _animator = GetComponent<engine::Animator>();
  return _animator.get();
}

void AnimatorHandler::Play(const std::string& animationName, std::function<void(const std::string&)> updateCallback,
                           std::function<void()> endCallback, bool forcePlayMode) {
  if (_isForcePlayMode) {
    engine::Debug::Log("_isForcePlayMode is true animationName = " + animationName + " @ " + gameObject().name +
                       " Play calls are ignored.");
    return;
  }
  _isForcePlayMode = forcePlayMode;
  if (!_isCallbacked && _endCallback) {
    engine::Debug::LogWarning("previous callback is not called yet. @ " + gameObject().name);
  }
  _animationName = animationName;
  _updateCallback = std::move(updateCallback);
  _endCallback = std::move(endCallback);
  _isCallbacked = false;
  StopDisableJob();
  if (engine::Animator* a = animator()) {
    a->SetEnabled(true);
    a->Play(animationName, 0, 0);
  }
}

void AnimatorHandler::PlayWithNext(const std::string& animationName, std::function<void()> nextCallback,
                                   std::function<void()> endCallback, bool forcePlayMode) {
  Play(
      animationName,
      [nextCallback](const std::string& eventName) {
        if (eventName == _NEXT_EVENT_NAME && nextCallback) nextCallback();
      },
      std::move(endCallback), forcePlayMode);
}

void AnimatorHandler::OnAnimationUpdate(const std::string& eventName) {
  std::function<void(const std::string&)> fn = _updateCallback;
  if (fn) fn(eventName);
}

void AnimatorHandler::OnAnimationEnd(int parameter) {
  engine::Animator* a = animator();
  if (parameter == 0 && a) {
    const engine::AnimatorStateInfo info = a->GetCurrentAnimatorStateInfo(0);
    if (!info.loop && !a->IsInTransition(0)) {
      StopDisableJob();
      _disableAnimatorJob = StartCoroutine(WaitAndDisable(info.name));
    }
  }
  // The forced play is over once its clip says so.
  _isForcePlayMode = false;
  if (_endCallback && !_isCallbacked) {
    _isCallbacked = true;
    std::function<void()> fn = _endCallback;
    fn();
  }
}

engine::Coroutine AnimatorHandler::WaitAndDisable(std::string stateName) {
  while (true) {
    engine::Animator* a = _animator.get();
    if (!a) co_return;
    const engine::AnimatorStateInfo info = a->GetCurrentAnimatorStateInfo(0);
    if (info.name != stateName || info.loop) co_return;
    if (info.normalizedTime >= 1) {
      co_await engine::WaitForEndOfFrame{};
      if (engine::Animator* still = _animator.get()) still->SetEnabled(false);
      _disableAnimatorJob = 0;
      co_return;
    }
    co_await engine::NextFrame{};
  }
}

void AnimatorHandler::StopDisableJob() {
  if (_disableAnimatorJob) StopCoroutine(_disableAnimatorJob);
  _disableAnimatorJob = 0;
}

void AnimatorHandler::SetActive(const engine::AnimationEvent& event) {
  std::string active;
  bool found = false;
  std::string_view rest = event.stringParameter;
  while (true) {
    const auto comma = rest.find(',');
    const std::string part = Trim(rest.substr(0, comma));
    const auto colon = part.find(':');
    if (colon == std::string::npos || part.find(':', colon + 1) != std::string::npos) {
      engine::Debug::LogWarning("Invalid format error: " + part +
                                ". Correct format is 'Key:Value,Key:Value,...'");
    } else if (Trim(part.substr(0, colon)) == "Active") {
      active = Trim(part.substr(colon + 1));
      found = true;
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  if (!found) {
    engine::Debug::LogWarning("Key:Active is not found");
    return;
  }
  if (active != "True" && active != "False") {
    engine::Debug::LogError("SetActive string parameter must be Active:True or Active:False");
    return;
  }
  gameObject().SetActive(active == "True");
}

void AnimatorHandler::Destroy() { engine::Destroy(gameObject()); }

void AnimatorHandler::PlaySE(const std::string&) {}

void AnimatorHandler::PlayBundledSE(const std::string&) {}

void AnimatorHandler::PlayJingle(const std::string& jingleName) {
  engine::Debug::Log("[PlayJingle] jingleName = " + jingleName);
}

void AnimatorHandler::OnAnimationEvent(const engine::AnimationEvent& e) {
  const std::string& f = e.functionName;
  if (f == "OnAnimationUpdate") {
    OnAnimationUpdate(e.stringParameter);
  } else if (f == "OnAnimationEnd") {
    OnAnimationEnd(e.intParameter);
  } else if (f == "SetActive") {
    SetActive(e);
  } else if (f == "Destroy") {
    Destroy();
  } else if (f == "PlaySE") {
    PlaySE(e.stringParameter);
  } else if (f == "PlayBundledSE") {
    PlayBundledSE(e.stringParameter);
  } else if (f == "PlayJingle") {
    PlayJingle(e.stringParameter);
  }
}

bool AnimatorHandler::HasState(const std::string& name) const {
  engine::Animator* a = animator();
  return a && a->HasState(0, name);
}

bool AnimatorHandler::IsCurrentAnimation(const std::string& name) const {
  engine::Animator* a = animator();
  return a && a->GetCurrentAnimatorStateInfo(0).IsName(name);
}

bool AnimatorHandler::IsPlaying(const std::string& name) const {
  engine::Animator* a = animator();
  if (!a) return false;
  const auto info = a->GetCurrentAnimatorStateInfo(0);
  return info.IsName(name) && info.normalizedTime < 1;
}

bool AnimatorHandler::IsPlayingLoop(const std::string& name) const {
  engine::Animator* a = animator();
  if (!a) return false;
  const auto info = a->GetCurrentAnimatorStateInfo(0);
  return info.IsName(name) && info.loop;
}

void AnimatorHandler::MoveToLastFrame(const std::string& name, bool checkLoop) {
  engine::Animator* a = animator();
  if (!a) return;
  if (checkLoop && a->GetCurrentAnimatorStateInfo(0).loop) return;
  EnableAnimator(true);
  a->Play(name, 0, 1);
}

void AnimatorHandler::MoveToLastFrameOfPrevAnimation() { MoveToLastFrame(_animationName); }

void AnimatorHandler::SetTrigger(const std::string& name) {
  if (engine::Animator* a = animator()) a->SetTrigger(name);
}

void AnimatorHandler::EnableAnimator(bool enabled) {
  StopDisableJob();
  if (engine::Animator* a = animator()) a->SetEnabled(enabled);
}

}  // namespace kelvora
