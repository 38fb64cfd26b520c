// SPDX-License-Identifier: MIT
#include "core/delayed_function.h"

namespace kelvora {

engine::Coroutine StartDelayedFunction::playFunctionAfterTime(float time, std::function<void()> func) {
  co_await engine::WaitForSeconds{time};
  if (func) func();
}

void DelayedFunction::PlayAfterTime(float timeDelay, std::function<void()> func) {
  StartCoroutine(playFunctionAfterTime(timeDelay, std::move(func)));
}

}  // namespace kelvora
