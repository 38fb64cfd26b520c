// SPDX-License-Identifier: MIT
// TextBonusEffect: the floating grade text of the in-game display ("Perfect x3"), popping up,
// rising and fading; each new grade cuts the previous one short.
#pragma once

#include <string>

#include "core/game_behaviour.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"

namespace kelvora {

class TextBonusEffect : public GameBehaviour {
 public:
  enum STATE { STATE_PERFECT = 0, STATE_GOOD = 1, STATE_COOL = 2, STATE_BAD = 3 };

  engine::Ref<engine::Text> mainText;
  std::string textPerfect = "Perfect";
  std::string textGood = "Good";
  std::string textCool = "Cool";
  std::string textBad = "Bad";
  engine::Color colorEffectPerfect{1, 0.80784315f, 0, 1};
  engine::Color colorEffectGood{0.49019608f, 1, 0, 1};
  engine::Color colorEffectCool{0.3882353f, 0.8980392f, 1, 1};
  engine::Color colorEffectBad{0.5137255f, 0.5137255f, 0.5137255f, 1};
  engine::Vector3 startPos{0, 400, 0};
  engine::Vector3 endPos{0, 550, 0};

  // Each grade's look beyond its colour, so the three read apart at a glance: the label's size
  // (times its size at the first effect) and the strength of an optional soft glow behind it.
  float sizePerfect = 1.25f, sizeGood = 1.0f, sizeCool = 0.82f, sizeBad = 0.82f;
  float glowPerfect = 0.55f, glowGood = 0.28f, glowCool = 0, glowBad = 0;
  engine::Ref<engine::UiImage> glow;

  void PlayEffectByState(int state);
  void PlayEffectByState(int state, const std::string& extraText);
  void PlayTextEffect(const std::string& text, engine::Color color);
  // The glow follows the label's rise and pop.
  void LateUpdate() override;

 private:
  void Style(float size, float glowAlpha, engine::Color color);
  float baseFontSize_ = 0;
};

}  // namespace kelvora
