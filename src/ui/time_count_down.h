// SPDX-License-Identifier: MIT
// TimeCountDown: a label that counts whole seconds down on real time (it keeps counting while
// the game clock is paused), calling a ticker at each new second and a callback at the end.
#pragma once

#include <functional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/ui/text.h"

namespace kelvora {

class TimeCountDown : public engine::Component {
 public:
  engine::Ref<engine::Text> text;  // this object's own label when unset
  bool isTimeFormat = false;       // "mm:ss"-style instead of a bare number
  std::string prefixTxt;
  std::string endTxt;
  float time = 0;            // seconds left; a positive value at start runs at once
  float updateInterval = 1;  // seconds of real time between label updates
  bool _isRunning = false;
  bool _isUpdateText = true;
  int last_time = 0;
  double lastInterval = 0;  // real-time seconds of the last update
  std::function<void(bool)> callback;
  std::function<void(int)> ticker;

  void Start() override;
  void Update() override;

  // Starts a countdown of `cdTime` whole seconds.
  void StartRun(float cdTime, std::function<void(bool)> onEnd = nullptr, std::function<void(int)> onTick = nullptr);
  void Stop() { _isRunning = false; }
  void setText(const std::string& value);
  void setUpdateTextFlag(bool isUpdateText) { _isUpdateText = isUpdateText; }
  // Remaining seconds with the fraction dropped.
  int GetTime() const { return static_cast<int>(time); }
  bool isRunning() const { return _isRunning; }

 private:
  void UpdateText();
};

}  // namespace kelvora
