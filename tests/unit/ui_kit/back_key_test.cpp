// SPDX-License-Identifier: MIT
// The back-key stack and the touch guard, through the real input service and dispatcher:
// kept and popped handlers, removal from the middle, one handler per press within the guard,
// keyed guards, the automatic clear and pausing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/debug.h"
#include "engine/ui/event_system.h"
#include "ui/back_key_manager.h"
#include "ui/touch_guard_manager.h"
#include "unit/ui_kit/ui_kit_fixture.h"

namespace kelvora::ui_kit_test {
namespace {

// Drives the back-key stack and the touch guard with simulated presses, taps and frames, then
// checks which handlers ran, which ids are left and whether input is enabled. SetUp has the guard
// take hold of the event system before a test raises a guard, since otherwise raising one leaves
// input on, as the last test shows. Running a handler raises a guard of its own, so tests that
// press repeatedly go through Press, which waits it out, while the test of two quick presses uses
// the bare key. Handlers append a letter to ran, so its order is the order of running.
class BackKeyTest : public UiKitTest {
 protected:
  void SetUp() override {
    UiKitTest::SetUp();
    keys = BackKeyManager::Instance();
    guard = TouchGuardManager::Instance();
    guard->InitEventSystem();
  }
  // Far enough apart that the guard raised by the last press has lifted.
  void Press() {
    BackKey();
    // 0.3 s outlasts the 0.2 s limit of an unkeyed guard. A guard held by a key would still be up
    // afterwards.
    host.Seconds(0.3);
  }
  BackKeyManager* keys = nullptr;
  TouchGuardManager* guard = nullptr;
  std::vector<std::string> ran;
};

TEST_F(BackKeyTest, AKeptHandlerStaysWhileAPoppedOneGoes) {
  // The false makes A a kept handler. B is on top, so it runs first and is popped; A then answers
  // the second and third press and keeps its id.
  keys->PushBackKey([&] { ran.push_back("A"); }, false);
  keys->PushBackKey([&] { ran.push_back("B"); });
  Press();
  Press();
  Press();
  EXPECT_EQ(ran, (std::vector<std::string>{"B", "A", "A"}));
  EXPECT_EQ(keys->StackIds(), (std::vector<std::uint32_t>{1}));
}

TEST_F(BackKeyTest, NothingRunsWithAnEmptyStackOrAFlagOff) {
  Press();
  keys->PushBackKey([&] { ran.push_back("A"); });
  // Two separate flags gate the key, and either one off is enough to stop it. A refused press
  // leaves the stack alone, so A is still there to run once both are on.
  keys->SetBackKeyEnabledByFunction(false);
  Press();
  keys->SetBackKeyEnabledByFunction(true);
  keys->SetBackKeyEnabledByTouchGuard(false);
  Press();
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(keys->HasBackKey());
  keys->SetBackKeyEnabledByTouchGuard(true);
  Press();
  EXPECT_EQ(ran, (std::vector<std::string>{"A"}));
}

TEST_F(BackKeyTest, TwoPressesWithinTheGuardRunOnlyTheFirstHandler) {
  keys->PushBackKey([&] { ran.push_back("A"); });
  keys->PushBackKey([&] { ran.push_back("B"); });
  BackKey();
  EXPECT_TRUE(guard->IsGuarded);
  EXPECT_FALSE(engine::EventSystem::Get().enabled());
  BackKey();  // a few frames later, well within 0.2 s
  // The second press found A on top of the stack but did not run it, because the guard from B was
  // still up.
  EXPECT_EQ(ran, (std::vector<std::string>{"B"}));
  host.Seconds(0.3);
  EXPECT_FALSE(guard->IsGuarded);
  EXPECT_TRUE(engine::EventSystem::Get().enabled());
  Press();
  EXPECT_EQ(ran, (std::vector<std::string>{"B", "A"}));
}

TEST_F(BackKeyTest, RemovingByIdKeepsTheOthersInOrder) {
  const auto a = keys->PushBackKey([] {});
  const auto b = keys->PushBackKey([] {});
  const auto c = keys->PushBackKey([] {});
  const auto d = keys->PushBackKey([] {});
  struct Case {
    std::uint32_t id;
    // 0 when this call removed the entry, otherwise the id that was passed in. For id 0 the two
    // outcomes look the same.
    std::uint32_t result;
    // Ids from the bottom of the stack to the top.
    std::vector<std::uint32_t> left;
  };
  const std::vector<Case> cases = {
      {b, 0, {a, c, d}},   // from the middle
      {d, 0, {a, c}},      // the top
      {b, b, {a, c}},      // already gone: the id comes back
      {99, 99, {a, c}},    // never there
      {0, 0, {a, c}},      // 0 is nothing to remove
  };
  // The cases share one stack and depend on their order: b is reported as gone in the third only
  // because the first removed it.
  for (const Case& k : cases) {
    EXPECT_EQ(keys->RemoveIfContains(k.id), k.result) << "id " << k.id;
    EXPECT_EQ(keys->StackIds(), k.left) << "id " << k.id;
  }
  // c is on top by now, so a is the one left.
  keys->PopBackKey();
  EXPECT_EQ(keys->StackIds(), (std::vector<std::uint32_t>{a}));
  EXPECT_EQ(keys->SetBaseBackKey([] {}), 1u);
  // One entry and not two: the base handler does not go on top of what was there.
  EXPECT_EQ(keys->StackIds(), (std::vector<std::uint32_t>{1}));
  keys->ClearBackKeyStack();
  EXPECT_FALSE(keys->HasBackKey());
  EXPECT_EQ(keys->RemoveIfContains(5), 5u);
  // Numbering starts from 1 again after a clear, so an id kept from before it can name a different
  // handler.
  EXPECT_EQ(keys->PushBackKey([] {}), 1u);
}

TEST_F(BackKeyTest, AHandlerThatIsNotACallbackIsPoppedWithoutRunning) {
  keys->PushBackKey([&] { ran.push_back("A"); });
  // A null handler still takes a place on the stack. The press uses up that entry and stops there,
  // so A below it does not run in the same press.
  keys->PushBackKey(nullptr);
  Press();
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(keys->StackIds(), (std::vector<std::uint32_t>{1}));
}

TEST_F(BackKeyTest, KeyedGuardsHoldUntilTheirLastKeyAndNeverClearByTime) {
  engine::LogCapture log;
  guard->Guard("Download");
  guard->Guard("b");
  guard->Guard("b");  // already held
  // The trace writes the key in lower case, although the guard is raised and cleared as Download.
  EXPECT_EQ(log.Count("TOUCH GUARDING WITH KEY. key = download"), 1);
  EXPECT_EQ(log.Count("TOUCH GUARDING WITH KEY. key = b"), 1);
  EXPECT_EQ(guard->guardKeys().size(), 2u);
  host.Seconds(1);
  EXPECT_TRUE(guard->IsGuarded);
  guard->Clear("not held");
  guard->Clear("");
  guard->Clear("Download");
  EXPECT_TRUE(guard->IsGuarded);
  EXPECT_FALSE(engine::EventSystem::Get().enabled());
  // b was asked for twice but is held once, so a single Clear frees it. Calls are not counted per
  // key.
  guard->Clear("b");
  EXPECT_FALSE(guard->IsGuarded);
  EXPECT_TRUE(engine::EventSystem::Get().enabled());
  EXPECT_EQ(log.Count("- TOUCH GUARD IS CLEARED with Key: b"), 1);
  // Guard traces are information lines: a quiet console shows only warnings and errors.
  for (const auto& entry : log.Entries()) EXPECT_EQ(entry.level, engine::LogLevel::Info) << entry.text;
}

TEST_F(BackKeyTest, AnUnkeyedGuardClearsItselfAfterAFifthOfASecondEvenWhilePaused) {
  engine::LogCapture log;
  // With the game clock stopped, only real time can lift the guard: it is still up at 0.15 s and
  // gone by 0.25 s, on either side of the 0.2 s limit.
  engine::Time::SetTimeScale(0);
  guard->Guard();
  host.Seconds(0.15);
  EXPECT_TRUE(guard->IsGuarded);
  host.Seconds(0.1);
  EXPECT_FALSE(guard->IsGuarded);
  EXPECT_EQ(log.Count("# AUTO TOUCH GUARD CLEAR!!"), 1);
  for (const auto& entry : log.Entries()) EXPECT_EQ(entry.level, engine::LogLevel::Info) << entry.text;
  engine::Time::SetTimeScale(1);

  // Without a limit it stays.
  guard->_hasGuardLimit = false;
  guard->Guard();
  host.Seconds(1);
  EXPECT_TRUE(guard->IsGuarded);
  // No key is held and no time limit applies, so the guard has to be lifted by hand.
  guard->ForceClear();
  EXPECT_FALSE(guard->IsGuarded);
}

TEST_F(BackKeyTest, GuardWhilePausedChangesNothing) {
  guard->Pause();
  // While paused the call records nothing, neither the flag nor the key, and input stays on.
  guard->Guard("a");
  EXPECT_FALSE(guard->IsGuarded);
  EXPECT_TRUE(guard->guardKeys().empty());
  EXPECT_TRUE(engine::EventSystem::Get().enabled());
  guard->Resume();
  guard->Guard("a");
  EXPECT_TRUE(guard->IsGuarded);
}

TEST_F(BackKeyTest, AGuardBlocksTapsUntilItLifts) {
  engine::Canvas& canvas = MakeCanvas();
  auto& button = engine::UiKit::CreateButton("Button", &canvas.transform(), "Tap");
  int clicks = 0;
  button.onClick.AddListener([&] { ++clicks; });
  host.Frames(1);
  guard->Guard("busy");
  Tap(320, 569);
  EXPECT_EQ(clicks, 0);
  guard->Clear("busy");
  // The same tap at the same point now counts. A total of 1 also shows that the blocked tap was
  // not delivered late.
  Tap(320, 569);
  EXPECT_EQ(clicks, 1);
}

// Uses no fixture, so InitEventSystem is not called. The guard flag still goes up, but there is no
// event system to switch off, so a warning is logged and input stays enabled.
TEST(TouchGuardWithoutDispatcherTest, SwitchingWithNoneTakenWarns) {
  kelvora::testing::TestHost host;
  engine::LogCapture log;
  TouchGuardManager* guard = TouchGuardManager::Instance();
  guard->Guard();
  EXPECT_TRUE(guard->IsGuarded);
  EXPECT_EQ(log.Count("_currentEventSystemがnullです!"), 1);
  EXPECT_TRUE(engine::EventSystem::Get().enabled());
}

}  // namespace
}  // namespace kelvora::ui_kit_test
