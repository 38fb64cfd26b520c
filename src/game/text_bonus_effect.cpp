// SPDX-License-Identifier: MIT
// TextBonusEffect: the grade text's pop, rise and fade.
#include "game/text_bonus_effect.h"

#include "engine/tween/shortcuts.h"
#include "engine/tween/tweens.h"

namespace kelvora {

// Shows a grade as a label that pops up, rises, waits and fades, with an optional glow behind it.
// PlayEffectByState picks the grade's look, Style applies size and glow, and PlayTextEffect then
// sets the text and starts the label's tween sequence. The glow fades by a sequence of its own,
// while LateUpdate copies the label's position and scale to it. Both sequences are tagged with
// their graphic, so the next effect can kill them.
void TextBonusEffect::PlayEffectByState(int state) { PlayEffectByState(state, ""); }

void TextBonusEffect::PlayEffectByState(int state, const std::string& extraText) {
  switch (state) {
    case STATE_PERFECT:
      Style(sizePerfect, glowPerfect, colorEffectPerfect);
      PlayTextEffect(textPerfect + extraText, colorEffectPerfect);
      break;
    case STATE_GOOD:
      Style(sizeGood, glowGood, colorEffectGood);
      PlayTextEffect(textGood + extraText, colorEffectGood);
      break;
    case STATE_COOL:
      Style(sizeCool, glowCool, colorEffectCool);
      PlayTextEffect(textCool + extraText, colorEffectCool);
      break;
    case STATE_BAD:
      Style(sizeBad, glowBad, colorEffectBad);
      PlayTextEffect(textBad + extraText, colorEffectBad);
      break;
    // An unknown state leaves any effect in progress running.
    default:
      break;
  }
}

void TextBonusEffect::Style(float size, float glowAlpha, engine::Color color) {
  if (engine::Text* label = mainText.get()) {
    // Remembered once, before the first scaling, so that sizes do not compound: with a base of 40,
    // a factor of 1.25 gives 50 every time.
    if (baseFontSize_ <= 0) baseFontSize_ = label->fontSize;
    label->fontSize = baseFontSize_ * size;
  }
  if (engine::UiImage* g = glow.get()) {
    engine::Tweens::Kill(static_cast<const engine::Object*>(g));
    // The halo's strength follows the shape's own alpha: a faint pill of the grade's colour.
    g->shadowColor = color;
    // A glow strength of 0.55 becomes an alpha of 0.22.
    g->color = color.WithAlpha(glowAlpha * 0.4f);
    g->gameObject().SetActive(glowAlpha > 0);
    if (glowAlpha > 0) {
      // Fades with the label: after the rise and the pause.
      engine::Tweens::Sequence()
          .AppendInterval(0.7f)
          .Append(engine::DOFade(*g, 0.0f, 0.4f))
          .SetTarget(static_cast<const engine::Object*>(g));
    }
  }
}

void TextBonusEffect::LateUpdate() {
  engine::UiImage* g = glow.get();
  engine::Text* label = mainText.get();
  if (!g || !label || !g->gameObject().activeSelf()) return;
  g->transform().localPosition = label->transform().localPosition;
  g->transform().localScale = label->transform().localScale;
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
  // Scale and rise share the first 0.2 s; after the 0.5 s pause the fade starts at 0.7 s, matching
  // the glow's interval in Style, and everything ends at 1.1 s. Change the two sequences together.
  engine::Tweens::Sequence()
      .Append(engine::DOScale(t, 1.0f, 0.2f))
      .Join(engine::DOLocalMove(t, endPos, 0.2f))
      .AppendInterval(0.5f)
      .Append(engine::DOFade(*label, 0.0f, 0.4f))
      .SetTarget(static_cast<const engine::Object*>(label));
}

}  // namespace kelvora
