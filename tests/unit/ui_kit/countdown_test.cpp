// SPDX-License-Identifier: MIT
// TimeCountDown on the real-time clock: the ticks and the label of a run, the end callback one
// frame after -1, a callback that starts a new run, and counting on while the game is paused.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/game_object.h"
#include "ui/time_count_down.h"
#include "unit/ui_kit/ui_kit_fixture.h"

namespace kelvora::ui_kit_test {
namespace {

// Runs a countdown on a label and records its ticks, its texts and the moment its end callback
// runs. SetUp puts the component on the label's own object and lets a frame pass before a test
// starts a run. StartRun writes the starting number at once without a tick for it; then each
// second lowers the count, down to -1.
class CountdownTest : public UiKitTest {
 protected:
  void SetUp() override {
    UiKitTest::SetUp();
    engine::Canvas& canvas = MakeCanvas();
    label = &engine::UiKit::CreateLabel("Seconds", &canvas.transform(), "");
    countdown = &label->gameObject().AddComponent<TimeCountDown>();
    host.Frames(1);
  }
  engine::Text* label = nullptr;
  TimeCountDown* countdown = nullptr;
};

TEST_F(CountdownTest, ARunOfThreeTicksDownAndEndsAboutFourSecondsLater) {
  std::vector<int> ticks;
  std::vector<std::string> labels;
  std::vector<double> ended;
  const double start = engine::Time::realtimeSinceStartup();
  countdown->prefixTxt = "T-";
  // A false outcome would add 1000 to the recorded time, so the one check on ended covers both the
  // moment and the flag.
  countdown->StartRun(3, [&](bool ok) { ended.push_back(engine::Time::realtimeSinceStartup() - start + (ok ? 0 : 1000)); },
                      [&](int t) { ticks.push_back(t); });
  labels.push_back(label->text);
  for (int frame = 0; frame < 5 * 60; ++frame) {
    host.Frames(1);
    if (label->text != labels.back()) labels.push_back(label->text);
  }
  EXPECT_EQ(ticks, (std::vector<int>{2, 1, 0, -1}));
  EXPECT_EQ(labels, (std::vector<std::string>{"T-3", "T-2", "T-1", "T-0", "T--1"}));
  ASSERT_EQ(ended.size(), 1u);
  // -1 shows for one frame, then the callback runs.
  EXPECT_NEAR(ended[0], 4.0 + 1.0 / 60, 1e-6);
  EXPECT_FALSE(countdown->isRunning());
}

TEST_F(CountdownTest, ACallbackThatStartsANewRunCarriesOn) {
  int ends = 0;
  std::vector<int> ticks;
  std::function<void(bool)> again = [&](bool) {
    // Only the first end starts another run, so ends stops at 2. The added 100 marks ticks of the
    // second run: 1, 0 and -1 arrive as 101, 100 and 99.
    if (++ends == 1) countdown->StartRun(2, again, [&](int t) { ticks.push_back(100 + t); });
  };
  countdown->StartRun(1, again, [&](int t) { ticks.push_back(t); });
  host.Seconds(6);
  EXPECT_EQ(ends, 2);
  EXPECT_EQ(ticks, (std::vector<int>{0, -1, 101, 100, 99}));
  EXPECT_FALSE(countdown->isRunning());
}

TEST_F(CountdownTest, ItCountsOnRealTimeWhileTheGameIsPaused) {
  engine::Time::SetTimeScale(0);
  std::vector<int> ticks;
  countdown->StartRun(2, nullptr, [&](int t) { ticks.push_back(t); });
  host.Seconds(2.05);
  EXPECT_EQ(ticks, (std::vector<int>{1, 0}));
  EXPECT_EQ(countdown->GetTime(), 0);
  engine::Time::SetTimeScale(1);
}

TEST_F(CountdownTest, StoppedOrSilencedItLeavesTheLabelAlone) {
  countdown->StartRun(5);
  host.Seconds(1.01);
  EXPECT_EQ(label->text, "4");
  // This stops only the writing to the label. The count goes on underneath, from 4 to 3, until
  // Stop freezes it.
  countdown->setUpdateTextFlag(false);
  countdown->setText("paused");
  host.Seconds(1.01);
  EXPECT_EQ(label->text, "paused");
  EXPECT_EQ(countdown->GetTime(), 3);
  countdown->Stop();
  host.Seconds(2);
  EXPECT_EQ(countdown->GetTime(), 3);
}

}  // namespace
}  // namespace kelvora::ui_kit_test
