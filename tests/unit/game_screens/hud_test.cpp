// SPDX-License-Identifier: MIT
// The in-game display: the grade text's label, colour and cut-short animation, the star that
// pops, the bar's width, and the start overlay's text from the text table.
#include <gtest/gtest.h>

#include "core/game_config.h"
#include "engine/ui/text.h"
#include "game/text_bonus_effect.h"
#include "unit/game_screens/screens_fixture.h"

namespace kelvora::screens_test {
namespace {

class HudTest : public ScreensFixture {};

TEST_F(HudTest, TwoPerfectsShowPerfectThenPerfectTimesTwoAndEachCutsThePreviousShort) {
  TMVGameUI& ui = *main->gameUI;
  TextBonusEffect& effect = *ui.scoreBonusText;
  engine::Text& label = *effect.mainText;
  ui.PlayScoreBonusTextEffect(TextBonusEffect::STATE_PERFECT, "");
  EXPECT_EQ(label.text, "Perfect");
  host.Seconds(0.25);
  EXPECT_NEAR(label.transform().localPosition.y, effect.endPos.y, 1e-3);
  host.Seconds(0.75);  // into the fade
  ASSERT_LT(label.color.a, 0.9f);
  ui.PlayScoreBonusTextEffect(TextBonusEffect::STATE_PERFECT, " x2");
  EXPECT_EQ(label.text, "Perfect x2");
  EXPECT_FLOAT_EQ(label.color.a, 1.0f);
  EXPECT_FLOAT_EQ(label.color.r, effect.colorEffectPerfect.r);
  EXPECT_FLOAT_EQ(label.color.g, effect.colorEffectPerfect.g);
  EXPECT_NEAR(label.transform().localPosition.y, effect.startPos.y, 1e-3);
  // The old fade would have cleared it by now; the new text holds.
  host.Seconds(0.5);
  EXPECT_FLOAT_EQ(label.color.a, 1.0f);
  host.Seconds(1.0);
  EXPECT_NEAR(label.color.a, 0.0f, 1e-3);

  const struct {
    int state;
    const char* text;
    engine::Color color;
  } grades[] = {{TextBonusEffect::STATE_GOOD, "Good", effect.colorEffectGood},
                {TextBonusEffect::STATE_COOL, "Cool", effect.colorEffectCool},
                {TextBonusEffect::STATE_BAD, "Bad", effect.colorEffectBad}};
  for (const auto& g : grades) {
    effect.PlayEffectByState(g.state);
    EXPECT_EQ(label.text, g.text);
    EXPECT_FLOAT_EQ(label.color.b, g.color.b);
  }
}

TEST_F(HudTest, TheNewestStarPopsToThreeTimesItsSizeAndBack) {
  TMVGameUI& ui = *main->gameUI;
  ui.UpdateStarUI(2);
  EXPECT_TRUE(ui.star1->activeSelf());
  EXPECT_TRUE(ui.star2->activeSelf());
  EXPECT_FALSE(ui.star3->activeSelf());
  engine::Transform& t = ui.star2->transform();
  EXPECT_FLOAT_EQ(t.localScale.x, 0.0f);
  host.Seconds(0.15);
  EXPECT_NEAR(t.localScale.x, 3.0f, 0.25f);
  host.Seconds(0.2);
  EXPECT_FLOAT_EQ(t.localScale.x, 1.0f);
  EXPECT_FLOAT_EQ(ui.star1->transform().localScale.x, 1.0f);  // only the newest pops
  ui.UpdateStarUI(0);
  EXPECT_FALSE(ui.star1->activeSelf());
}

TEST_F(HudTest, TheBarGrowsWithProgressAndTheOverlayAsksToHoldAndDrag) {
  TMVGameUI& ui = *main->gameUI;
  ui.UpdateProgressStar(0.5f);
  EXPECT_FLOAT_EQ(ui.progressStar->sizeDelta.x, 1165 * 0.5f);
  const float height = ui.progressStar->sizeDelta.y;
  ui.UpdateProgressStar(1.02f);
  EXPECT_FLOAT_EQ(ui.progressStar->sizeDelta.x, 1165);
  EXPECT_FLOAT_EQ(ui.progressStar->sizeDelta.y, height);
  bool found = false;
  for (engine::Text* t : main->mainUI->gameObject().GetComponentsInChildren<engine::Text>(true)) {
    found |= t->text == GameConfig::Instance()->GetGameString(GameConfig::GAME_STRING::HOLD_AND_DRAG);
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(GameConfig::Instance()->GetGameString(GameConfig::GAME_STRING::HOLD_AND_DRAG), "Hold & Drag");
}

}  // namespace
}  // namespace kelvora::screens_test
