// SPDX-License-Identifier: MIT
// Interface helpers: spawning from templates, the canvas matching rule, the animator handler's
// callbacks and event parsing, and the text labels filled from the text table or object names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/game_config.h"
#include "core/game_string_language.h"
#include "core/string_utils.h"
#include "engine/core/debug.h"
#include "ui/animator_handler.h"
#include "ui/canvas_scale_match_modifier.h"
#include "ui/common_ui_tools.h"
#include "ui/ui_effects.h"
#include "unit/ui_kit/ui_kit_fixture.h"

namespace kelvora::ui_kit_test {
namespace {

using engine::GameObject;
using engine::RectTransform;
using engine::Vector2;

// Adds nothing to the fixture; it only gives these tests their own suite name. GoogleTest builds a
// new fixture object, and so a new host, for each test.
class UiHelpersTest : public UiKitTest {};

TEST_F(UiHelpersTest, SpawnedStretchedElementsFillTheirParentAndCentredOnesKeepTheirSize) {
  engine::Canvas& canvas = MakeCanvas();
  // The inner lambda captures the anchors by value because the template runs it after make has
  // returned, when references to the parameters would dangle. The size, position and scale it sets
  // differ from the values expected below, so an assertion passes only if spawning really
  // overwrote them.
  auto make = [](Vector2 anchorMin, Vector2 anchorMax) {
    return UITemplate{"Element", [=](engine::Transform* parent) -> GameObject& {
                        GameObject& go = GameObject::CreateUI("Element", parent);
                        auto& rt = static_cast<RectTransform&>(go.transform());
                        rt.anchorMin = anchorMin;
                        rt.anchorMax = anchorMax;
                        rt.sizeDelta = {-40, -40};
                        rt.anchoredPosition = {7, 7};
                        go.transform().localScale = {3, 3, 3};
                        return go;
                      }};
  };
  GameObject* stretched = CommonUITools::SpawnTemplate(make({0, 0}, {1, 1}), &canvas.transform());
  // Both anchors are the same point here, so this element has a size of its own instead of
  // following its parent. The x and y of the position end up in anchoredPosition, and the z in
  // localPosition.
  GameObject* centred = CommonUITools::SpawnTemplate(make({0.5f, 0.5f}, {0.5f, 0.5f}), {10, 20, 5},
                                                     engine::Vector3::one(), &canvas.transform(), false);
  ASSERT_TRUE(stretched && centred);
  auto& s = static_cast<RectTransform&>(stretched->transform());
  auto& c = static_cast<RectTransform&>(centred->transform());
  EXPECT_EQ(s.parent(), &canvas.transform());
  // Between spread anchors sizeDelta is added to the parent's size, so the template's -40 would
  // leave the element 40 units smaller than its parent on each axis. Only zero fills it exactly.
  EXPECT_EQ(s.sizeDelta, (Vector2{0, 0}));
  EXPECT_EQ(s.anchoredPosition, (Vector2{0, 0}));
  EXPECT_EQ(s.localScale, engine::Vector3::one());
  // With coinciding anchors sizeDelta is the size itself, so it must come through spawning
  // untouched, unlike the position, which the caller supplies.
  EXPECT_EQ(c.sizeDelta, (Vector2{-40, -40}));
  EXPECT_EQ(c.anchoredPosition, (Vector2{10, 20}));
  EXPECT_FLOAT_EQ(c.localPosition.z, 5);
  // Laid out, the stretched one is exactly its parent's rectangle.
  EXPECT_EQ(engine::UILayout::GetScreenRect(s), engine::UILayout::GetScreenRect(
                                                    static_cast<RectTransform&>(canvas.transform())));

  // A template whose object lacks the asked component gives null and leaves no object.
  engine::LogCapture log;
  EXPECT_EQ(CommonUITools::SpawnTemplate<engine::Button>(make({0, 0}, {1, 1}), &canvas.transform(), false),
            nullptr);
  EXPECT_TRUE(log.Contains("has no Button"));
}

TEST_F(UiHelpersTest, TheCanvasMatchesWidthOnTallScreensAndHeightOnWideOnes) {
  struct Case {
    int w, h;
    float match;
  };
  // The width to height ratios are about 0.46, 0.75, 0.5625 and 1.78. The third sits on the 9:16
  // boundary and still counts as tall, so it pins which side the comparison includes.
  const std::vector<Case> cases = {
      {1080, 2340, 0},  // a tall phone
      {1536, 2048, 1},  // a tablet
      {720, 1280, 0},   // exactly 9:16
      {1280, 720, 1},   // landscape
  };
  engine::Canvas& canvas = MakeCanvas();
  auto& modifier = canvas.gameObject().AddComponent<CanvasScaleMatchModifier>();
  auto* scaler = canvas.gameObject().GetComponent<engine::CanvasScaler>();
  for (const Case& k : cases) {
    EXPECT_EQ(CanvasScaleMatchModifier::MatchFor(k.w, k.h), k.match) << k.w << "x" << k.h;
    ASSERT_TRUE(host.host().renderer().SetHeadlessSize(k.w, k.h));
    // The static rule was checked without a frame; the component picks up the new screen size
    // while a frame runs, so the scaler is read only afterwards.
    host.Frames(1);
    EXPECT_EQ(scaler->matchWidthOrHeight, k.match) << k.w << "x" << k.h;
    EXPECT_FLOAT_EQ(modifier.lastScreenWidth, static_cast<float>(k.w));
  }
}

class AnimatorHandlerTest : public UiKitTest {
 protected:
  void SetUp() override {
    // GoogleTest calls only the override, so the base version must be called here to set the
    // screen size and register the resources.
    UiKitTest::SetUp();
    GameObject& go = GameObject::Create("Effect");
    animator = &go.AddComponent<engine::Animator>();
    engine::AnimationClip pop{"Pop", 0.5f, false, {}, {}};
    // Pop lasts 0.5 s and does not loop: its NEXT event falls at 0.2 s and its end event on the
    // last instant. Idle is a 1 s loop with no events.
    pop.events.push_back({0.2f, "OnAnimationUpdate", "NEXT"});
    pop.events.push_back({0.5f, "OnAnimationEnd"});
    engine::AnimationClip idle{"Idle", 1, true, {}, {}};
    animator->states = {idle, pop};
    handler = &go.AddComponent<AnimatorHandler>();
    host.Frames(1);
  }
  // Both point at components of the Effect object and are set in SetUp, so tests use them without
  // a null check and do not delete them.
  engine::Animator* animator = nullptr;
  AnimatorHandler* handler = nullptr;
};

TEST_F(AnimatorHandlerTest, PlayRunsNextAndEndOnceAndThenSwitchesTheAnimatorOff) {
  int next = 0, end = 0;
  handler->PlayWithNext("Pop", [&] { ++next; }, [&] { ++end; });
  EXPECT_TRUE(handler->IsPlaying("Pop"));
  // 0.3 s lies between the events at 0.2 s and 0.5 s, so only the first callback has run. The
  // further 0.4 s brings the total to 0.7 s, past the end.
  host.Seconds(0.3);
  EXPECT_EQ(next, 1);
  EXPECT_EQ(end, 0);
  host.Seconds(0.4);
  EXPECT_EQ(end, 1);
  EXPECT_FALSE(handler->IsPlaying("Pop"));
  EXPECT_FALSE(animator->enabled());
}

TEST_F(AnimatorHandlerTest, ASecondPlayBeforeTheEndWarnsAndReplacesTheCallback) {
  engine::LogCapture log;
  std::vector<std::string> ends;
  handler->Play("Pop", [&] { ends.push_back("first"); });
  handler->Play("Pop", [&] { ends.push_back("second"); });
  // Only the second Play finds a callback still waiting, hence one warning. The replaced callback
  // is dropped, not run late, as the list of ends shows.
  EXPECT_EQ(log.Count("previous callback is not called yet. @ Effect"), 1);
  host.Seconds(0.7);
  EXPECT_EQ(ends, (std::vector<std::string>{"second"}));
  // A looping state is never switched off.
  handler->Play("Idle");
  // Two seconds cover two full rounds of Idle. The animator was switched off when Pop ended, so
  // this also shows that Play turns it on again.
  host.Seconds(2);
  EXPECT_TRUE(handler->IsPlayingLoop("Idle"));
  EXPECT_TRUE(animator->enabled());
}

TEST_F(AnimatorHandlerTest, SetActiveEventsAreParsedOrRejectedWithAReason) {
  struct Case {
    std::string parameter;
    bool activeAfter;
    std::string logged;
  };
  // Spaces around keys and values are ignored, and so are pairs with other keys. A malformed pair
  // is logged but does not stop the parsing: a:b:c is reported, yet the Active:False after it
  // still takes effect. Where no valid Active value is found, the object keeps its state.
  const std::vector<Case> cases = {
      {"Active:False", false, ""},
      {" Active : True ", true, ""},
      {"Other:1, Active:False", false, ""},
      {"Other:1", true, "Key:Active is not found"},
      {"Active:yes", true, "SetActive string parameter must be Active:True or Active:False"},
      {"Active", true, "Invalid format error: Active. Correct format is 'Key:Value,Key:Value,...'"},
      {"a:b:c,Active:False", false, "Invalid format error: a:b:c. Correct format is 'Key:Value,Key:Value,...'"},
  };
  for (const Case& k : cases) {
    // An earlier case may have left the object inactive, and the rejected parameters are expected
    // to leave it active, so each round starts from active.
    handler->gameObject().SetActive(true);
    engine::LogCapture log;
    engine::AnimationEvent e;
    e.functionName = "SetActive";
    e.stringParameter = k.parameter;
    handler->OnAnimationEvent(e);
    EXPECT_EQ(handler->gameObject().activeSelf(), k.activeAfter) << k.parameter;
    if (!k.logged.empty()) EXPECT_EQ(log.Count(k.logged), 1) << k.parameter;
  }
}

TEST_F(UiHelpersTest, LabelsTakeTheirTextAtCreation) {
  GameConfig* config = GameConfig::Instance();
  config->countryCode = "Vietnamese";
  engine::Canvas& canvas = MakeCanvas();
  auto& label = engine::UiKit::CreateLabel("Tab", &canvas.transform(), "");
  // The language has to be chosen before this line, because the component fills the label while it
  // is being added; no frame runs before the text is checked.
  label.gameObject().AddComponent<GameStringLanguage>(GameConfig::GAME_STRING::BUTTON_YES);
  const std::string vietnamese = config->GetGameString(GameConfig::GAME_STRING::BUTTON_YES);
  EXPECT_FALSE(vietnamese.empty());
  EXPECT_EQ(label.text, vietnamese);
  // A later change of language does not reach an existing label.
  config->countryCode = "English";
  host.Frames(1);
  EXPECT_EQ(label.text, vietnamese);
  // Shows that the two languages differ for this entry; otherwise the unchanged label above would
  // prove nothing.
  EXPECT_NE(config->GetGameString(GameConfig::GAME_STRING::BUTTON_YES), vietnamese);

  auto& first = engine::UiKit::CreateLabel("Chơi ngay", &canvas.transform(), "?");
  auto& second = engine::UiKit::CreateLabel("FIND_SONG", &canvas.transform(), "?");
  auto& utils = canvas.gameObject().AddComponent<StringUtils>();
  // The list is assigned after the component is added and is read during the next frame. The "?"
  // placeholders make it visible that each text was replaced by its object's name.
  utils.tranlateText = {&first, &second};
  host.Frames(1);
  EXPECT_EQ(first.text, "Chơi ngay");
  EXPECT_EQ(second.text, "FIND_SONG");
}

TEST_F(UiHelpersTest, ButtonControllerHidesTheSocialButtons) {
  engine::Canvas& canvas = MakeCanvas();
  auto& hidden = engine::UiKit::CreateButton("FacebookButton", &canvas.transform(), "f");
  auto& shown = engine::UiKit::CreateButton("PlayButton", &canvas.transform(), "Play");
  hidden.gameObject().AddComponent<ButtonController>();
  shown.gameObject().AddComponent<ButtonController>();
  // Both buttons carry the same component, so the different outcome comes from the buttons
  // themselves. The test adds no click listener of its own to the one that stays visible.
  host.Frames(1);
  EXPECT_FALSE(hidden.gameObject().activeSelf());
  EXPECT_TRUE(shown.gameObject().activeSelf());
  EXPECT_EQ(shown.onClick.listenerCount(), 1);
}

}  // namespace
}  // namespace kelvora::ui_kit_test

namespace kelvora {
namespace {

// A title too long for its one line first gets smaller, then is cut with an ellipsis; it is
// never cut silently at a word, where it would read as another song's title.
TEST(FitOneLineTest, ShrinksThenEndsWithAnEllipsis) {
  kelvora::testing::TestHost host;
  engine::Canvas& canvas = engine::UiKit::CreateCanvas("Canvas");
  engine::Text& label = engine::UiKit::CreateLabel("Title", &canvas.transform(), "", 30);
  label.horizontalOverflow = engine::HorizontalWrapMode::Wrap;
  label.verticalOverflow = engine::VerticalWrapMode::Truncate;
  label.text = "Vũ Điệu Đường";
  const float middleWidth = label.preferredWidth();
  // The width is measured from the middle title instead of being fixed, so the cases do not depend
  // on the font's metrics. At 90% of that title's width, it needs a size of roughly 27 out of 30,
  // which is above the lower limit checked below.
  label.rectTransform().sizeDelta = {middleWidth * 0.9f, 34};
  const float width = label.rectTransform().sizeDelta.x;

  struct Case {
    std::string title;
    bool shrinks;
    bool cut;
  };
  const std::vector<Case> cases = {
      {"Vũ Điệu", false, false},
      {"Vũ Điệu Đường", true, false},
      {"Vũ Điệu Đường Phố Đêm Nay Rực Rỡ", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    CommonUITools::FitOneLine(label, c.title, 30);
    EXPECT_LE(label.preferredWidth(), width + 0.5f);
    EXPECT_EQ(label.fontSize < 30, c.shrinks);
    // The size may fall to 80% of the requested one, 24 for 30; a title still too wide there is
    // cut. The small margin absorbs float rounding.
    EXPECT_GE(label.fontSize, 30 * 0.8f - 1e-3f);
    if (c.cut) {
      // size() counts bytes and the ellipsis takes three in UTF-8, so more than 3 means some of
      // the title remains. The assertion must stop the test here, since the substr and back()
      // calls below rely on it.
      ASSERT_TRUE(label.text.size() > 3 && label.text.ends_with("…")) << label.text;
      const std::string kept = label.text.substr(0, label.text.size() - std::string("…").size());
      // Searching backwards from position 0 can match only at the start, so this checks that the
      // kept text is a prefix of the title.
      EXPECT_EQ(c.title.rfind(kept, 0), 0u) << label.text;
      EXPECT_NE(kept.back(), ' ');
    } else {
      EXPECT_EQ(label.text, c.title);
    }
  }
}

}  // namespace
}  // namespace kelvora
