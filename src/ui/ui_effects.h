// SPDX-License-Identifier: MIT
// One-job components that scenes attach to interface objects: a periodic scale shake, an
// endless spin, a flip-book image, effects replayed on enable, self-destroying particles, a
// button guard, notch margins and a number that counts up on a label.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"

namespace kelvora {

// Shakes its object's scale for shakeTime seconds, waits delayTime seconds, for ever.
class ScaleInOut : public engine::Component {
 public:
  float delayTime = 2;
  float shakeTime = 0.5f;
  void Start() override;
};

// Turns its object a full turn about its local forward axis every timePerLoop seconds.
class RotationLoop : public engine::Component {
 public:
  static constexpr int kLoops = 10000;
  float timePerLoop = 10;
  void Start() override;
};

// Shows the pictures of spriteList in turn, timeChange seconds each.
class ImageAnimate : public engine::Component {
 public:
  std::vector<engine::Sprite> spriteList;
  float timeChange = 0;
  engine::Ref<engine::UiImage> image;
  float timeNow = 0;
  int index = 0;
  void Start() override;
  void Update() override;
};

// Each time its object is enabled: plays its particle system and sets the animator trigger.
class PlayOnEnable : public engine::Component {
 public:
  std::string animTriggerName = "Init";
  void OnEnable() override;
};

// Destroys its object lifetime seconds after it starts.
class DestroyParticles : public engine::Component {
 public:
  float lifetime = 0;
  void Start() override;
};

// Gives its button a click handler that does nothing, and hides the social-network buttons
// this game does not offer.
class ButtonController : public engine::Component {
 public:
  engine::Ref<engine::Button> myButton;
  static bool IsHiddenName(const std::string& name);
  void Start() override;
};

// Margins for notched screens. No supported device has one (ThisPlatform::IsIphoneX is false),
// so the element stays where the scene placed it.
class IphoneXTop : public engine::Component {
 public:
  static constexpr float kNotchMarginTop = 60;
  engine::Ref<engine::Canvas> canvas;
  bool isCreateHeader = true;
  void Start() override;
};

class IphoneXBottom : public engine::Component {
 public:
  static constexpr float MARGIN_BOTTOM = 30;
  void Start() override;
};

// Counts a label from numFrom to numTo, a fixed step per frame over about timeRun seconds.
class NumberRunning : public engine::Component {
 public:
  engine::Ref<engine::Text> text;
  double numFrom = 0;
  double numTo = 0;
  std::string prefix;
  std::string suffix;
  float timeRun = 1;
  bool isDotFormat = false;
  std::function<void()> _callback;
  int _offset = 0;  // frames left
  bool _isRunning = false;

  void startRun(double from, double to, float seconds, std::function<void()> callback = nullptr);
  void Update() override;

 private:
  void Show(double value);
  double step_ = 0;
  double value_ = 0;
};

}  // namespace kelvora
