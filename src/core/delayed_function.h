// SPDX-License-Identifier: MIT
// Delayed calls: a routine that waits some seconds of game time and then runs
// a function, either on the DelayedFunction service or on a caller's own
// component (so it never runs if that component goes away first).
#pragma once

#include <functional>

#include "core/singleton.h"
#include "engine/core/coroutine.h"

namespace kelvora {

class StartDelayedFunction {
 public:
  // Not started: the caller runs it with StartCoroutine on one of its components.
  static engine::Coroutine playFunctionAfterTime(float time, std::function<void()> func);
};

class DelayedFunction final : public SceneSingleton<DelayedFunction> {
 public:
  // Runs `func` after `timeDelay` seconds of game time, on this service.
  void PlayAfterTime(float timeDelay, std::function<void()> func);
  static engine::Coroutine playFunctionAfterTime(float time, std::function<void()> func) {
    return StartDelayedFunction::playFunctionAfterTime(time, std::move(func));
  }
};

}  // namespace kelvora
