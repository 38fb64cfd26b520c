// SPDX-License-Identifier: MIT
// Toasts from the pooled manager: the missing holder, two toasts in one frame, the rise and the
// return to the pool after 2.5 s, and the background growing to the label two fixed steps later
// (also while the game clock is paused).
#include <gtest/gtest.h>

#include "engine/core/debug.h"
#include "ui/toast.h"
#include "unit/ui_kit/ui_kit_fixture.h"

namespace kelvora::ui_kit_test {
namespace {

using engine::GameObject;
using engine::RectTransform;

class ToastTest : public UiKitTest {
 protected:
  RectTransform& MakeHolder() {
    engine::Canvas& canvas = MakeCanvas("ToastCanvas", 20);
    RectTransform& area = engine::UiKit::CreateStretched("ToastHolder", &canvas.transform());
    area.gameObject().AddComponent<ToastHolder>();
    return area;
  }
  static RectTransform& Rt(GameObject& go) { return static_cast<RectTransform&>(go.transform()); }
};

// A toast shown just before a scene change (the boot's sign-in failure, then home) is seen for
// its full time under the next scene's holder.
TEST_F(ToastTest, AToastOutlivesTheSceneChangeAndRunsItsFullTime) {
  auto& scenes = host.runtime().scenes();
  for (const char* name : {"First", "Second"}) {
    scenes.Register(name, [this](engine::Scene&) { MakeHolder(); });
  }
  scenes.LoadScene("First");
  host.Frames(1);
  int done = 0;
  ToastManager::Instance()->showToast("Đăng nhập thất bại", false, [&] { ++done; });
  host.Seconds(0.05);
  scenes.LoadScene("Second");
  host.Frames(2);
  ToastHolder* holder = ToastHolder::Instance();
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(&holder->gameObject().scene(), &scenes.GetActiveScene());
  ASSERT_EQ(holder->transform().childCount(), 1) << "the toast went with the first scene";
  Toast* toast = holder->transform().GetChild(0)->gameObject().GetComponent<Toast>();
  ASSERT_NE(toast, nullptr);
  EXPECT_TRUE(toast->gameObject().activeSelf());
  EXPECT_EQ(toast->text->text, "Đăng nhập thất bại");
  host.Seconds(Toast::kDuration - 0.3);
  EXPECT_EQ(done, 0);
  EXPECT_GT(Rt(toast->gameObject()).anchoredPosition.y, toast->startPosition + Toast::kRiseDistance * 0.9f);
  host.Seconds(0.4);
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(toast->gameObject().activeSelf());
}

TEST_F(ToastTest, WithoutAHolderNothingShowsAndTheCallbackNeverRuns) {
  engine::LogCapture log;
  int done = 0;
  ToastManager::Instance()->showToast("hello", false, [&] { ++done; });
  host.Seconds(3);
  EXPECT_EQ(log.Count("Can not find toast holder. Please add one"), 1);
  EXPECT_EQ(done, 0);
  // One toast was made in advance, and it is still in the pool.
  EXPECT_EQ(ToastManager::Instance()->createdCount(), 1);
  EXPECT_EQ(ToastManager::Instance()->pools.size(), 1);
}

TEST_F(ToastTest, TwoToastsInOneFrameRiseOnTheirOwnAndGoBackToThePool) {
  RectTransform& holder = MakeHolder();
  ToastManager* toasts = ToastManager::Instance();
  int firstDone = 0, secondDone = 0;
  toasts->showToast("first", false, [&] { ++firstDone; });
  toasts->showToast("second", true, [&] { ++secondDone; });
  EXPECT_EQ(toasts->createdCount(), 2);
  ASSERT_EQ(holder.childCount(), 2);
  Toast* first = holder.GetChild(0)->gameObject().GetComponent<Toast>();
  Toast* second = holder.GetChild(1)->gameObject().GetComponent<Toast>();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->text->text, "first");
  EXPECT_EQ(second->text->text, "second");  // the newest draws on top
  EXPECT_FLOAT_EQ(Rt(first->gameObject()).anchoredPosition.y, first->startPosition);

  // Rising, out-quad: more than half the way at half the time.
  host.Seconds(Toast::kDuration / 2);
  const float y = Rt(first->gameObject()).anchoredPosition.y - first->startPosition;
  EXPECT_GT(y, Toast::kRiseDistance / 2);
  EXPECT_LT(y, Toast::kRiseDistance);
  EXPECT_EQ(firstDone, 0);

  host.Seconds(Toast::kDuration / 2 + 0.05);
  EXPECT_EQ(firstDone, 1);
  EXPECT_EQ(secondDone, 1);
  EXPECT_FALSE(first->gameObject().activeSelf());
  EXPECT_EQ(toasts->pools.size(), 2);
  EXPECT_EQ(holder.childCount(), 0);  // kept under the manager while unused

  // Reused: no new object, and each callback ran exactly once.
  toasts->showToast("third");
  EXPECT_EQ(toasts->createdCount(), 2);
  host.Seconds(Toast::kDuration + 0.1);
  EXPECT_EQ(firstDone, 1);
  EXPECT_EQ(secondDone, 1);
}

TEST_F(ToastTest, TheBackgroundGrowsToTheLabelTwoFixedStepsLaterEvenWhilePaused) {
  RectTransform& holder = MakeHolder();
  engine::Time::SetTimeScale(0);
  engine::LogCapture log;
  const std::string message = "Đang tải bài hát… một thông báo rất dài để nhãn phải xuống dòng ở giữa";
  ToastManager::Instance()->showToast(message);
  Toast* toast = holder.GetChild(0)->gameObject().GetComponent<Toast>();
  ASSERT_NE(toast, nullptr);
  const engine::Vector2 before = toast->rect->sizeDelta;
  host.Frames(1);  // one fixed step of real time (1/60 s < 0.04 s)
  EXPECT_EQ(toast->rect->sizeDelta, before);
  host.Frames(2);
  engine::Text& label = *toast->text;
  const float width = std::min(label.preferredWidth(), toast->maxTextWidth);
  EXPECT_FLOAT_EQ(toast->rect->sizeDelta.x, width + Toast::kBackgroundPadding);
  EXPECT_FLOAT_EQ(toast->rect->sizeDelta.y, label.preferredHeight() + Toast::kBackgroundPadding);
  // Long enough to wrap: taller than one line.
  EXPECT_GT(label.preferredHeight(), label.lineHeight() * 1.5f);
  // A layout trace: in the log file and with --verbose, never on a quiet console.
  int traces = 0;
  for (const auto& entry : log.Entries()) {
    if (entry.text.rfind("size text ", 0) != 0) continue;
    ++traces;
    EXPECT_EQ(entry.level, engine::LogLevel::Info);
  }
  EXPECT_EQ(traces, 1);
  engine::Time::SetTimeScale(1);
}

}  // namespace
}  // namespace kelvora::ui_kit_test
