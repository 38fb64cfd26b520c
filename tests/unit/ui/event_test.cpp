// SPDX-License-Identifier: MIT
// The dispatcher and the widgets: hit-testing order across siblings and
// canvases, pass-through and masks, one click per tap, drags that do not
// click, the switch-off used by the touch guard, toggles, sliders and the
// input field's change and end-edit events, and the wheel between nested lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/event_system.h"
#include "unit/ui/ui_fixture.h"

namespace kelvora::ui_test {
namespace {

using engine::Button;
using engine::EventSystem;
using engine::GameObject;
using engine::UiImage;

class EventTest : public UiTest {
 protected:
  // A button with an image, bottom-left at (x, y); counts its clicks into `clicks`.
  Button& MakeButton(engine::Transform* parent, float x, float y, float w, float h, std::vector<std::string>& log,
                     const std::string& name) {
    auto& rt = MakeRect(parent, x, y, w, h, name.c_str());
    rt.gameObject().AddComponent<UiImage>();
    auto& b = rt.gameObject().AddComponent<Button>();
    b.onClick.AddListener([&log, name] { log.push_back(name); });
    return b;
  }
  std::vector<std::string> log;
};

TEST_F(EventTest, TheTopMostTargetTakesTheTap) {
  auto& low = MakeCanvas(0);
  auto& high = MakeCanvas(5);
  MakeButton(&high.transform(), 0, 0, 100, 100, log, "high");
  MakeButton(&low.transform(), 50, 50, 100, 100, log, "below");
  MakeButton(&low.transform(), 120, 120, 100, 100, log, "later sibling");
  // The higher canvas wins where it overlaps, although it was made earlier.
  Tap(75, 75);
  // Among siblings the later one draws above and takes the tap.
  Tap(130, 130);
  // Where nothing overlaps, the one there.
  Tap(60, 140);
  Tap(900, 900);  // nothing there
  EXPECT_EQ(log, (std::vector<std::string>{"high", "later sibling", "below"}));
  EXPECT_EQ(EventSystem::Get().clickCount(), 3);
}

TEST_F(EventTest, TapsPassThroughWhatDoesNotBlockThem) {
  auto& canvas = MakeCanvas();
  MakeButton(&canvas.transform(), 0, 0, 200, 200, log, "under");
  // A label (no raycast) and a group that lets taps through sit on top.
  auto& labelRect = MakeRect(&canvas.transform(), 0, 0, 200, 200);
  labelRect.gameObject().AddComponent<engine::Text>().text = "hello";
  auto& glass = MakeRect(&canvas.transform(), 0, 0, 200, 200);
  glass.gameObject().AddComponent<UiImage>();
  glass.gameObject().AddComponent<engine::CanvasGroup>().blocksRaycasts = false;
  Tap(100, 100);
  EXPECT_EQ(log, std::vector<std::string>{"under"});
  // An image that does take taps blocks them, even without a handler of its own (a popup's backdrop).
  glass.gameObject().GetComponent<engine::CanvasGroup>()->blocksRaycasts = true;
  Tap(100, 100);
  EXPECT_EQ(log, std::vector<std::string>{"under"});
}

TEST_F(EventTest, AMaskClipsTheTapsOfItsChildren) {
  auto& canvas = MakeCanvas();
  auto& view = MakeRect(&canvas.transform(), 0, 0, 100, 100);
  view.gameObject().AddComponent<engine::Mask>();
  // A child that hangs out of the mask is only tappable inside it.
  MakeButton(&view, 50, 50, 200, 200, log, "child");
  Tap(150, 150);
  EXPECT_TRUE(log.empty());
  Tap(75, 75);
  EXPECT_EQ(log, std::vector<std::string>{"child"});
}

TEST_F(EventTest, AClickHandlerAboveTheHitTakesTheTap) {
  auto& canvas = MakeCanvas();
  auto& button = MakeButton(&canvas.transform(), 0, 0, 200, 100, log, "button");
  auto& label = MakeRect(&button.transform(), 10, 10, 50, 50);
  label.gameObject().AddComponent<UiImage>();  // an icon inside the button
  Tap(20, 20);
  EXPECT_EQ(log, std::vector<std::string>{"button"});
}

TEST_F(EventTest, OneClickPerTapAndNoneForDragsOrReleasesElsewhere) {
  auto& canvas = MakeCanvas();
  auto& button = MakeButton(&canvas.transform(), 0, 0, 200, 200, log, "b");
  Down(50, 50);
  host.Frames(5);  // held
  EXPECT_TRUE(button.isPressed());
  Up(50, 50);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_FALSE(button.isPressed());
  host.Frames(5);
  EXPECT_EQ(log.size(), 1u) << "a tap clicks once, not once per frame";

  // Released outside the button: no click.
  Down(50, 50);
  MoveTo(55, 52);
  Up(500, 500);
  EXPECT_EQ(log.size(), 1u);
  // Small jitters within the drag threshold still click.
  Down(50, 50);
  MoveTo(55, 54);
  Up(55, 54);
  EXPECT_EQ(log.size(), 2u);
  // A not-interactable button ignores taps.
  button.interactable = false;
  Tap(50, 50);
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(EventTest, ADragOverAButtonInAListScrollsInsteadOfClicking) {
  auto& canvas = MakeCanvas();
  auto& scroll = engine::UiKit::CreateScrollView("Scroll", &canvas.transform());
  auto& sr = static_cast<engine::RectTransform&>(scroll.transform());
  sr.anchorMin = sr.anchorMax = sr.pivot = {0, 0};
  sr.sizeDelta = {300, 300};
  scroll.content->sizeDelta = {0, 1000};
  MakeButton(scroll.content.get(), 0, 700, 300, 100, log, "row");
  host.Frames(1);
  Down(100, 250);
  MoveTo(100, 270);
  MoveTo(100, 300);
  Up(100, 300);
  EXPECT_TRUE(log.empty());
  EXPECT_GT(scroll.content->anchoredPosition.y, 0) << "the content moved with the finger";
}

TEST_F(EventTest, SwitchedOffTheDispatcherIgnoresTaps) {
  auto& canvas = MakeCanvas();
  auto& button = MakeButton(&canvas.transform(), 0, 0, 200, 200, log, "b");
  EventSystem::Get().SetEnabled(false);
  Tap(50, 50);
  EXPECT_TRUE(log.empty());
  EventSystem::Get().SetEnabled(true);
  Tap(50, 50);
  EXPECT_EQ(log.size(), 1u);

  // Switched off in the middle of a press: the press ends without a click...
  Down(50, 50);
  EXPECT_TRUE(button.isPressed());
  EventSystem::Get().SetEnabled(false);
  EXPECT_FALSE(button.isPressed());
  Up(50, 50);
  EXPECT_EQ(log.size(), 1u);
  // ...and a touch that was down while it was off does not count when it comes back on.
  Down(50, 50);
  EventSystem::Get().SetEnabled(true);
  Up(50, 50);
  EXPECT_EQ(log.size(), 1u);
  Tap(50, 50);
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(EventTest, TheWheelGoesToTheInnermostListThatCanMoveThatWay) {
  auto& canvas = MakeCanvas();
  // A page that scrolls up and down, holding a sideways strip of buttons (the home screen's shape).
  auto& page = engine::UiKit::CreateScrollView("Page", &canvas.transform());
  auto& pageRect = static_cast<engine::RectTransform&>(page.transform());
  pageRect.anchorMin = pageRect.anchorMax = pageRect.pivot = {0, 0};
  pageRect.sizeDelta = {400, 400};
  page.content->sizeDelta = {0, 1000};
  auto& strip = engine::UiKit::CreateScrollView("Strip", page.content.get());
  strip.horizontal = true;
  strip.vertical = false;
  auto& stripRect = static_cast<engine::RectTransform&>(strip.transform());
  stripRect.anchorMin = stripRect.anchorMax = stripRect.pivot = {0, 1};
  stripRect.anchoredPosition = {0, -100};
  stripRect.sizeDelta = {400, 100};
  MakeButton(strip.content.get(), 0, -100, 100, 100, log, "in strip");
  host.Frames(1);
  // The page a row down, so that it could move either way.
  const float pageY = page.content->anchoredPosition.y + 100, stripX = strip.content->anchoredPosition.x;

  struct Case {
    float stripWidth, dx, dy, pageMoves, stripMoves;
    const char* what;
  } cases[] = {
      {600, 0, -1, 0, -100, "a wider strip takes a plain wheel and scrolls sideways"},
      {600, 1, 0, 0, -100, "and a sideways wheel the same way"},
      {0, 0, -1, 100, 0, "a strip that fits passes the wheel to the page"},
      {600, 0, 1, 0, 0, "at the strip's start, back is its own: the page stays"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    page.content->anchoredPosition.y = pageY;
    // The strip's content begins at its left edge, `stripWidth` beyond its own width.
    const float start = stripX + c.stripWidth / 2;
    strip.content->anchoredPosition.x = start;
    strip.content->sizeDelta.x = c.stripWidth;
    host.Frames(1);
    Wheel(50, 350, c.dx, c.dy);  // over the strip's button
    EXPECT_NEAR(page.content->anchoredPosition.y - pageY, c.pageMoves, 0.01f);
    EXPECT_NEAR(strip.content->anchoredPosition.x - start, c.stripMoves, 0.01f);
  }
  // Below the strip, the page takes it; a switched-off dispatcher takes nothing.
  page.content->anchoredPosition.y = pageY;
  host.Frames(1);
  Wheel(50, 50, 0, -2);
  EXPECT_NEAR(page.content->anchoredPosition.y - pageY, 200, 0.01f);
  EventSystem::Get().SetEnabled(false);
  Wheel(50, 50, 0, -2);
  EXPECT_NEAR(page.content->anchoredPosition.y - pageY, 200, 0.01f);
  EXPECT_TRUE(log.empty()) << "a wheel never clicks";
}

TEST_F(EventTest, ToggleFlipsOnTapAndReportsRealChanges) {
  auto& canvas = MakeCanvas();
  auto& toggle = engine::UiKit::CreateToggle("T", &canvas.transform(), "Sound", false);
  auto& rt = static_cast<engine::RectTransform&>(toggle.transform());
  rt.anchorMin = rt.anchorMax = rt.pivot = {0, 0};
  std::vector<bool> changes;
  toggle.onValueChanged.AddListener([&](bool on) { changes.push_back(on); });
  host.Frames(1);
  ASSERT_FALSE(toggle.graphic->enabled());
  Tap(100, 20);
  EXPECT_TRUE(toggle.isOn());
  EXPECT_TRUE(toggle.graphic->enabled()) << "the 'on' look shows";
  Tap(100, 20);
  toggle.SetIsOn(false);  // already off: nothing to report
  toggle.SetIsOn(true, false);  // silent
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
  EXPECT_TRUE(toggle.isOn());
}

TEST_F(EventTest, SliderFollowsTheFinger) {
  auto& canvas = MakeCanvas();
  auto& slider = engine::UiKit::CreateSlider("S", &canvas.transform(), 0);
  auto& rt = static_cast<engine::RectTransform&>(slider.transform());
  rt.anchorMin = rt.anchorMax = rt.pivot = {0, 0};
  rt.anchoredPosition = {100, 100};
  rt.sizeDelta = {400, 40};
  slider.minValue = 0;
  slider.maxValue = 10;
  std::vector<float> values;
  slider.onValueChanged.AddListener([&](float v) { values.push_back(v); });
  host.Frames(1);
  Down(200, 120);  // a quarter along
  EXPECT_NEAR(slider.value(), 2.5f, 1e-3f);
  MoveTo(300, 120);
  MoveTo(400, 125);  // three quarters
  EXPECT_NEAR(slider.value(), 7.5f, 1e-3f);
  MoveTo(900, 125);  // beyond the end: clamped
  Up(900, 125);
  EXPECT_FLOAT_EQ(slider.value(), 10);
  EXPECT_FLOAT_EQ(values.back(), 10);
  // The fill reaches the value.
  EXPECT_FLOAT_EQ(slider.fillRect->anchorMax.x, 1);
  slider.wholeNumbers = true;
  slider.SetValue(3.4f);
  EXPECT_FLOAT_EQ(slider.value(), 3);
  host.Frames(1);
  EXPECT_NEAR(slider.fillRect->anchorMax.x, 0.3f, 1e-5f);
}

TEST_F(EventTest, InputFieldTypesAndEndsItsEdit) {
  auto& canvas = MakeCanvas();
  auto& field = engine::UiKit::CreateInputField("F", &canvas.transform(), "Search…");
  auto& rt = static_cast<engine::RectTransform&>(field.transform());
  rt.anchorMin = rt.anchorMax = rt.pivot = {0, 0};
  rt.sizeDelta = {400, 60};
  std::vector<std::string> changes, ends;
  field.onValueChanged.AddListener([&](const std::string& s) { changes.push_back(s); });
  field.onEndEdit.AddListener([&](const std::string& s) { ends.push_back(s); });
  host.Frames(1);
  Type("x");  // not focused yet: ignored
  EXPECT_TRUE(field.text().empty());
  Tap(100, 30);
  ASSERT_TRUE(field.isFocused());
  Type("Sơn");
  Type(" Tùng\n");  // a line break does not enter a one-line field
  EXPECT_EQ(field.text(), "Sơn Tùng");
  Key(engine::KeyCode::Backspace);  // removes "g"
  Key(engine::KeyCode::Backspace);
  Key(engine::KeyCode::Backspace);  // removes the two-byte "ù" whole
  EXPECT_EQ(field.text(), "Sơn T");
  host.Frames(1);
  EXPECT_EQ(field.textComponent->text, "Sơn T");
  EXPECT_FALSE(field.placeholder->enabled());
  Key(engine::KeyCode::Return);
  EXPECT_FALSE(field.isFocused());
  EXPECT_EQ(changes, (std::vector<std::string>{"Sơn", "Sơn Tùng", "Sơn Tùn", "Sơn Tù", "Sơn T"}));
  EXPECT_EQ(ends, std::vector<std::string>{"Sơn T"});

  // A tap elsewhere ends the edit too; a limit cuts by letters.
  field.characterLimit = 6;
  Tap(100, 30);
  Type("ăâđ");
  EXPECT_EQ(field.text(), "Sơn Tă");
  Tap(800, 800);
  EXPECT_FALSE(field.isFocused());
  EXPECT_EQ(ends, (std::vector<std::string>{"Sơn T", "Sơn Tă"}));
  field.SetText("");
  host.Frames(1);
  EXPECT_TRUE(field.placeholder->enabled());
}

}  // namespace
}  // namespace kelvora::ui_test
