// SPDX-License-Identifier: MIT
// The state machine, delayed calls, formatting and list helpers, the logging
// wrapper and the cached lookups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/common_function.h"
#include "core/custom_debug.h"
#include "core/custom_fsm_manager.h"
#include "core/delayed_function.h"
#include "core/fsm_sample_controller.h"
#include "core/game_behaviour.h"
#include "core/list_util.h"
#include "engine/core/debug.h"
#include "support/test_host.h"

namespace kelvora {

enum class Light { Red = 0, Green = 1, Amber = 2 };

template <>
struct EnumTraits<Light> {
  static constexpr const char* typeName = "Light";
  static std::vector<std::pair<Light, std::string>> values() {
    return {{Light::Red, "Red"}, {Light::Green, "Green"}, {Light::Amber, "Amber"}};
  }
};

class TrafficBase : public engine::Component {
 public:
  std::vector<std::string> calls;
  void StateMachineEnter_Amber(Light previous, const FsmOptions&) {
    calls.push_back("enter Amber from " + std::to_string(static_cast<int>(previous)));
  }
};

class TrafficController final : public TrafficBase {
 public:
  bool holdGreen = true;
  TrafficController() {
    static const bool once = [] {
      FsmMethodRegistry::Class<TrafficBase>().Method("StateMachineEnter_Amber", &TrafficBase::StateMachineEnter_Amber);
      FsmMethodRegistry::Class<TrafficController>("TrafficBase")
          .Method("StateMachineExit_Red", &TrafficController::StateMachineExit_Red)
          .Method("StateMachineEnter_Green", &TrafficController::StateMachineEnter_Green)
          .Method("StateMachineUpdate_Green", &TrafficController::StateMachineUpdate_Green)
          .Method("StateMachineUpdate_Red", &TrafficController::WrongShape);
      return true;
    }();
    (void)once;
  }
  void StateMachineExit_Red(Light next, const FsmOptions& options) {
    calls.push_back("exit Red to " + std::to_string(static_cast<int>(next)) +
                    (options.contains("why") ? " because " + std::any_cast<std::string>(options.at("why")) : ""));
  }
  void StateMachineEnter_Green(Light previous, const FsmOptions&) {
    calls.push_back("enter Green from " + std::to_string(static_cast<int>(previous)));
  }
  bool StateMachineUpdate_Green(float) { return holdGreen; }
  void WrongShape(int) {}
};

namespace {

TEST(CustomFSMManagerTest, TransitionsRunExitWithNextThenEnterWithPrevious) {
  testing::TestHost host;
  auto& go = engine::GameObject::Create("lights");
  auto& ctl = go.AddComponent<TrafficController>();
  auto& fsm = go.AddComponent<CustomFSMManager>();
  engine::LogCapture log;
  fsm.Initialize<Light>("TrafficController", false);
  EXPECT_EQ(fsm.fsmName, "TrafficControllerFSM");
  EXPECT_EQ(fsm.enumTypeName, "Light");
  EXPECT_EQ(fsm.state, 0);
  // The update operation of Red has the wrong shape: logged, replaced by a do-nothing one.
  EXPECT_TRUE(log.Contains("CustomFSMManager::CreateDelegate method not compatible StateMachineUpdate_Red"));

  fsm.StateMachineChange(Light::Green, {{"why", std::string("timer")}});
  EXPECT_THAT(ctl.calls, ::testing::ElementsAre("exit Red to 1 because timer", "enter Green from 0"));
  EXPECT_EQ(fsm.currentState<Light>(), Light::Green);

  fsm.StateMachineUpdate(0.5f);  // Green's handler returns true: the clock holds
  EXPECT_EQ(fsm.currentStateTime, 0.0f);
  ctl.holdGreen = false;
  fsm.StateMachineUpdate(0.5f);
  EXPECT_EQ(fsm.currentStateTime, 0.5f);

  fsm.StateMachineChange(Light::Amber);  // handler found on the base class
  EXPECT_EQ(ctl.calls.back(), "enter Amber from 1");
  EXPECT_EQ(fsm.currentStateTime, 0.0f);
  fsm.StateMachineUpdate(0.25f);  // no update operation: the clock runs
  EXPECT_EQ(fsm.currentStateTime, 0.25f);
}

TEST(CustomFSMManagerTest, AutoUpdateFollowsFrameTimeAndStopUpdatePauses) {
  testing::TestHost host;
  auto& go = engine::GameObject::Create("lights");
  go.AddComponent<TrafficController>();
  auto& fsm = go.AddComponent<CustomFSMManager>();
  fsm.Initialize<Light>("TrafficController", true);
  fsm.StateMachineChange(Light::Amber);
  host.Frames(30);
  EXPECT_NEAR(fsm.currentStateTime, 0.5f, 1e-4);
  fsm.StateMachineUpdate(10.0f);  // ignored in automatic mode
  fsm.SetStopUpdate(true);
  host.Frames(30);
  EXPECT_NEAR(fsm.currentStateTime, 0.5f, 1e-4);
}

TEST(CustomFSMManagerTest, MissingControllerGivesDoNothingHandlers) {
  testing::TestHost host;
  auto& fsm = engine::GameObject::Create("lonely").AddComponent<CustomFSMManager>();
  fsm.Initialize<Light>("TrafficController", false);
  EXPECT_EQ(fsm.enterLookup.size(), 3u);
  fsm.StateMachineChange(Light::Green);
  fsm.StateMachineUpdate(1.0f);
  EXPECT_EQ(fsm.currentStateTime, 1.0f);
}

TEST(FSMMSampleControllerTest, StartsInStartAndHoldsItsClock) {
  testing::TestHost host;
  auto& sample = engine::GameObject::Create("sample").AddComponent<FSMMSampleController>();
  host.Frames(1);
  ASSERT_NE(sample.stateManager, nullptr);
  EXPECT_EQ(sample.stateManager->currentState<FSMMSampleController::ControllerState>(),
            FSMMSampleController::ControllerState::Start);
  sample.stateManager->StateMachineUpdate(1.0f);
  EXPECT_EQ(sample.stateManager->currentStateTime, 0.0f);
}

TEST(DelayedFunctionTest, RunsAfterGameTimeAndNotIfTheCallerIsGone) {
  testing::TestHost host;
  int fired = 0;
  DelayedFunction::Instance()->PlayAfterTime(0.5f, [&] { ++fired; });
  host.Seconds(0.45);
  EXPECT_EQ(fired, 0);
  host.Seconds(0.1);
  EXPECT_EQ(fired, 1);

  auto& owner = engine::GameObject::Create("owner");
  auto& comp = owner.AddComponent<GameBehaviour>();
  comp.StartCoroutine(StartDelayedFunction::playFunctionAfterTime(0.2f, [&] { ++fired; }));
  engine::Destroy(owner);
  host.Seconds(0.5);
  EXPECT_EQ(fired, 1);
  // An empty function is allowed and does nothing.
  DelayedFunction::Instance()->PlayAfterTime(0.1f, nullptr);
  host.Seconds(0.2);
}

TEST(CommonFunctionTest, TimeFromSeconds) {
  const std::pair<long long, const char*> cases[] = {
      {0, "0sec"}, {59, "59sec"}, {3725, "1h 2m 5sec"}, {3600, "1h 0sec"}, {86400, "1d 0sec"},
      {90061, "1d 1h 1m 1sec"}, {60, "1m 0sec"}, {86399, "23h 59m 59sec"}};
  for (auto& [t, expected] : cases) EXPECT_EQ(CommonFunction::getTimeFromSecond(t), expected) << t;
}

TEST(CommonFunctionTest, CaseInsensitiveMembershipAndGrouping) {
  EXPECT_TRUE(CommonFunction::checkArrayContainString({"Alpha", "ĐÀ LẠT"}, "đà lạt"));
  EXPECT_TRUE(CommonFunction::checkArrayContainString({"Alpha"}, "ALPHA"));
  EXPECT_FALSE(CommonFunction::checkArrayContainString({"Alpha"}, "Alph"));
  EXPECT_FALSE(CommonFunction::checkArrayContainString({}, ""));
  {
    testing::TestHost english({.language = "English"});
    EXPECT_EQ(CommonFunction::getNumberDot(1234567), "1,234,567");
    EXPECT_EQ(CommonFunction::getNumberDot(999.5), "1,000");
    EXPECT_EQ(CommonFunction::getNumberDot(0), "0");
    EXPECT_EQ(CommonFunction::getNumberDot(-1234), "-1,234");
  }
  testing::TestHost vietnamese({.language = "Vietnamese"});
  EXPECT_EQ(CommonFunction::getNumberDot(1234567), "1.234.567");
  EXPECT_EQ(CommonFunction::getTimeHHMM(3725), "01:02");
  EXPECT_EQ(CommonFunction::getTimeMessageAgo(120), "2 minutes ago");
  EXPECT_EQ(CommonFunction::getFloat(1.5f), "1.50");
}

TEST(ListUtilTest, ShuffleKeepsElementsAndSingletonListsAlone) {
  std::vector<int>* none = nullptr;
  EXPECT_TRUE(ListUtil::IsNullOrEmpty(none));
  EXPECT_TRUE(ListUtil::IsNullOrEmpty(std::vector<int>{}));
  std::vector<int> one{7};
  ListUtil::Shuffle(one);
  EXPECT_EQ(one, std::vector<int>{7});
  std::mt19937 a(5), b(5);
  std::vector<int> x{1, 2, 3, 4, 5, 6, 7, 8}, y = x;
  ListUtil::Shuffle(x, &a);
  ListUtil::Shuffle(y, &b);
  EXPECT_EQ(x, y);  // same generator, same order
  EXPECT_THAT(x, ::testing::UnorderedElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
  EXPECT_EQ(ListUtil::RandomElementAt(std::vector<int>{}), nullptr);
  EXPECT_EQ(*ListUtil::RandomElementAt(one), 7);
}

TEST(CustomDebugTest, KeepsLinesAndMarksThemInTheLog) {
  engine::LogCapture log;
  const std::size_t before = CustomDebug::p::pDocument.size();
  CustomDebug::Log("download finished");
  EXPECT_EQ(CustomDebug::p::pDocument.substr(before), "\ndownload finished");
  EXPECT_EQ(log.Count(std::string("download finished ") + CustomDebug::kMarker), 1);
}

TEST(GameBehaviourTest, CachedLookups) {
  testing::TestHost host;
  auto& plain = engine::GameObject::Create("plain").AddComponent<GameBehaviour>();
  auto& ui = engine::GameObject::CreateUI("ui").AddComponent<GameBehaviour>();
  EXPECT_EQ(&plain.cachedGameObject(), &plain.gameObject());
  EXPECT_EQ(&plain.cachedTransform(), &plain.transform());
  EXPECT_EQ(plain.cachedRectTransform(), nullptr);
  EXPECT_EQ(ui.cachedRectTransform(), &ui.transform());
}

}  // namespace
}  // namespace kelvora
