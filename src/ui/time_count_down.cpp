// SPDX-License-Identifier: MIT
#include "ui/time_count_down.h"

#include <cmath>

#include "core/common_function.h"
#include "engine/core/runtime.h"

namespace kelvora {

namespace {

// Frames of a fixed step add up to a hair under a whole second; that still counts as one. Far
// below one frame, so it never moves a tick to another frame.
constexpr double kIntervalTolerance = 1e-6;
// The seconds left are a float: 4.0000002 left still shows 4.
constexpr float kCeilTolerance = 1e-4f;

}  // namespace

void TimeCountDown::Start() {
  if (!text) text = GetComponent<engine::Text>();
  if (time > 0) StartRun(time, callback, ticker);
}

void TimeCountDown::StartRun(float cdTime, std::function<void(bool)> onEnd, std::function<void(int)> onTick) {
  time = cdTime;
  _isRunning = true;
  _isUpdateText = true;
  lastInterval = engine::Time::realtimeSinceStartup();
  if (!text) text = GetComponent<engine::Text>();
  callback = std::move(onEnd);
  ticker = std::move(onTick);
  UpdateText();
  last_time = static_cast<int>(cdTime);
}

void TimeCountDown::Update() {
  if (!_isRunning) return;
  if (time < 0) {
    _isRunning = false;
    // A copy: the callback may start a new run and replace itself.
    std::function<void(bool)> cb = callback;
    if (cb) cb(true);
    if (!_isRunning) return;
  }
  const double now = engine::Time::realtimeSinceStartup();
  const double passed = now - lastInterval;
  if (passed + kIntervalTolerance < updateInterval) return;
  time -= static_cast<float>(passed);
  const int whole = static_cast<int>(std::ceil(time - kCeilTolerance));
  if (whole < last_time) {
    last_time = whole;
    std::function<void(int)> tick = ticker;
    if (tick) tick(last_time);
  }
  UpdateText();
  lastInterval = now;
}

void TimeCountDown::setText(const std::string& value) {
  if (engine::Text* t = text.get()) t->text = value;
}

void TimeCountDown::UpdateText() {
  if (!_isUpdateText) return;
  engine::Text* t = text.get();
  if (!t) return;
  const int whole = static_cast<int>(std::ceil(time - kCeilTolerance));
  const std::string shown = isTimeFormat ? CommonFunction::getTimeFromSecond(whole) : std::to_string(whole);
  t->text = prefixTxt + shown + endTxt;
}

}  // namespace kelvora
