// SPDX-License-Identifier: MIT
// The animator: events at their times (once, in order, per loop), normalised
// time, poses, Play from the start, triggers, exit-time transitions and
// enable/disable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/debug.h"
#include "engine/ui/animator.h"
#include "unit/ui/ui_fixture.h"

namespace kelvora::ui_test {
namespace {

using engine::AnimationClip;
using engine::AnimationEvent;
using engine::AnimationTrack;

// Stores each event as "function:string", so a test can compare order and payload with one vector
// of strings. It sits on the same object as the animator.
class Receiver final : public engine::Component, public engine::IAnimationEventReceiver {
 public:
  std::vector<std::string> names;
  void OnAnimationEvent(const AnimationEvent& e) override { names.push_back(e.functionName + ":" + e.stringParameter); }
};

// Builds a popup whose clips move both the animated object itself (scale) and its child "Window"
// (vertical position), so that one Advance can be checked on two targets.
class AnimatorTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    auto& canvas = MakeCanvas();
    auto& rt = MakeRect(&canvas.transform(), 0, 0, 100, 100, "Popup");
    child = &MakeRect(&rt, 0, 0, 10, 10, "Window");
    receiver = &rt.gameObject().AddComponent<Receiver>();
    AnimationClip open{"Open", 1.0f, false, {}, {}};
    open.tracks.push_back(AnimationTrack::ScaleXY("", {{0, 0}, {0.5f, 1.2f}, {1, 1}}));
    open.tracks.push_back(AnimationTrack::AnchoredPositionY("Window", {{0, 2000}, {1, 0}}));
    // Listed out of time order on purpose: the end event comes first here, yet the tests expect
    // start, NEXT, end.
    open.events = {{1.0f, "OnAnimationEnd", "0"}, {0.0f, "OnAnimationUpdate", "start"}, {0.5f, "OnAnimationUpdate", "NEXT"}};
    AnimationClip idle{"Idle", 0.4f, true, {}, {{0.1f, "Beat", "b"}}};
    AnimationClip init{"Init", 0.2f, false, {}, {}};
    animator = &rt.gameObject().AddComponent<engine::Animator>();
    animator->states = {idle, open, init};
    // The trigger "Init" takes the animator from Idle to Init; a finished Init goes on to Idle
    // without a trigger.
    animator->transitions = {{"", "Init", "Init"}, {"Init", "", "Idle"}};
    animator->Play("Idle");  // the first state also starts on enable; this makes it explicit
  }
  // Borrowed pointers, filled in by SetUp and never deleted here.
  engine::RectTransform* child = nullptr;
  Receiver* receiver = nullptr;
  engine::Animator* animator = nullptr;
};

TEST_F(AnimatorTest, EventsFireOnceInTimeOrderAndTheNormalisedTimeGrows) {
  animator->Play("Open");
  // Drops whatever was recorded so far. The event at time 0 must still arrive with the first
  // Advance.
  receiver->names.clear();
  animator->Advance(0.25f);
  EXPECT_EQ(receiver->names, std::vector<std::string>{"OnAnimationUpdate:start"});
  EXPECT_NEAR(animator->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.25f, 1e-5f);
  // Halfway to the key at 0.5, the scale is half of 1.2, so 0.6. The child has covered a quarter
  // of the way from 2000 to 0, so 1500.
  EXPECT_NEAR(animator->transform().localScale.x, 0.6f, 1e-4f);
  EXPECT_NEAR(child->anchoredPosition.y, 1500, 1e-2f);
  // The two steps reach 0.75 and then 1.25. The second overshoots the clip's end, and the event at
  // exactly 1.0 must not be lost.
  animator->Advance(0.5f);
  animator->Advance(0.5f);
  EXPECT_EQ(receiver->names, (std::vector<std::string>{"OnAnimationUpdate:start", "OnAnimationUpdate:NEXT",
                                                       "OnAnimationEnd:0"}));
  const auto info = animator->GetCurrentAnimatorStateInfo(0);
  EXPECT_TRUE(info.IsName("Open"));
  EXPECT_FALSE(info.loop);
  EXPECT_GE(info.normalizedTime, 1);
  EXPECT_FLOAT_EQ(animator->transform().localScale.x, 1) << "a finished clip holds its last pose";
  EXPECT_FLOAT_EQ(child->anchoredPosition.y, 0);
  animator->Advance(1);
  EXPECT_EQ(receiver->names.size(), 3u) << "nothing fires again after the end";

  // Play starts over from time 0, events included.
  animator->Play("Open");
  EXPECT_FLOAT_EQ(animator->GetCurrentAnimatorStateInfo(0).normalizedTime, 0);
  // Play applies the first pose at once, before any Advance.
  EXPECT_FLOAT_EQ(child->anchoredPosition.y, 2000);
  animator->Advance(0.01f);
  // The list was not cleared and last ended with the end event, so a start event at the back must
  // be new.
  EXPECT_EQ(receiver->names.back(), "OnAnimationUpdate:start");
}

TEST_F(AnimatorTest, LoopingStatesFireTheirEventsEveryLoop) {
  std::vector<float> times;
  animator->onEvent.AddListener([&](const AnimationEvent& e) { times.push_back(e.time); });
  animator->Play("Idle");
  animator->Advance(1.0f);  // 0.1, 0.5, 0.9
  EXPECT_EQ(times.size(), 3u);
  // 1.0 s over a 0.4 s clip is 2.5: the whole part counts finished loops and is not wrapped away.
  EXPECT_NEAR(animator->GetCurrentAnimatorStateInfo(0).normalizedTime, 2.5f, 1e-4f);
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).loop);
  EXPECT_FALSE(animator->IsInTransition(0));
}

TEST_F(AnimatorTest, TriggersAndExitTimeMoveBetweenStates) {
  animator->SetTrigger("Init");
  EXPECT_TRUE(animator->IsTriggerSet("Init"));
  // Setting the trigger only stores it; this step consumes it. 0.05 s is shorter than Init's 0.2
  // s, so Init is still current afterwards.
  animator->Advance(0.05f);
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Init"));
  EXPECT_FALSE(animator->IsTriggerSet("Init")) << "a trigger is used up";
  animator->Advance(0.3f);  // Init ends...
  animator->Advance(0.01f);  // ...and the next step moves on to Idle
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Idle"));
  EXPECT_TRUE(animator->HasState(0, "Open"));
  EXPECT_FALSE(animator->HasState(0, "Missing"));
  EXPECT_FALSE(animator->HasState(1, "Open"));
  // Must exist before the Play call to catch its message. An unknown name leaves the current state
  // as it was.
  engine::LogCapture log;
  animator->Play("Missing");
  EXPECT_TRUE(log.Contains("no state 'Missing'"));
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Idle"));
}

TEST_F(AnimatorTest, RunsOnGameTimeOnlyWhileEnabled) {
  animator->Play("Open");
  host.Seconds(0.5);
  // Kept as measured, since frame steps need not land on exactly 0.5; the check after disabling
  // compares with this value.
  const float t = animator->GetCurrentAnimatorStateInfo(0).normalizedTime;
  EXPECT_NEAR(t, 0.5f, 0.02f);
  animator->SetEnabled(false);
  host.Seconds(0.5);
  EXPECT_FLOAT_EQ(animator->GetCurrentAnimatorStateInfo(0).normalizedTime, t);
  // Enabling starts the default state (the first) again.
  animator->SetEnabled(true);
  // Open was playing when the animator was disabled, so finding Idle at 0 shows a restart, not a
  // resume.
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Idle"));
  EXPECT_FLOAT_EQ(animator->GetCurrentAnimatorStateInfo(0).normalizedTime, 0);
}

}  // namespace
}  // namespace kelvora::ui_test
