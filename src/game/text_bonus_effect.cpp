// SPDX-License-Identifier: MIT
// TextBonusEffect: the grade text's pop, rise and fade.
#include "game/text_bonus_effect.h"

#include "engine/tween/shortcuts.h"
#include "engine/tween/tweens.h"

namespace kelvora {

void TextBonusEffect::PlayEffectByState(int state) { PlayEffectByState(state, ""); }

void TextBonusEffect::PlayEffectByState(int state, const std::string& extraText) {
  switch (state) {
    case STATE_PERFECT:
      PlayTextEffect(textPerfect + extraText, colorEffectPerfect);
      break;
    case STATE_GOOD:
      PlayTextEffect(textGood + extraText, colorEffectGood);
      break;
    case STATE_COOL:
      PlayTextEffect(textCool + extraText, colorEffectCool);
      break;
    case STATE_BAD:
      PlayTextEffect(textBad + extraText, colorEffectBad);
      break;
    default:
      break;
  }
}

void TextBonusEffect::PlayTextEffect(const std::string& text, engine::Color color) {
  engine::Text* label = mainText.get();
  if (!label) return;
  label->text = text;
  label->color = color;
  engine::Tweens::Kill(static_cast<const engine::Object*>(label));
  engine::Transform& t = label->transform();
  engine::Tweens::Kill(&t);
  t.localScale = engine::Vector3::zero();
  t.localPosition = startPos;
  engine::Tweens::Sequence()
      .Append(engine::DOScale(t, 1.0f, 0.2f))
      .Join(engine::DOLocalMove(t, endPos, 0.2f))
      .AppendInterval(0.5f)
      .Append(engine::DOFade(*label, 0.0f, 0.4f))
      .SetTarget(static_cast<const engine::Object*>(label));
}

}  // namespace kelvora
