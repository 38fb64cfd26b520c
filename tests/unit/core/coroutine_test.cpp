// SPDX-License-Identifier: MIT
// Routines: each awaitable resumes at its point in the frame; routines stop
// with their object (destroyed or deactivated) but not with a disabled component.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/debug.h"
#include "engine/core/runtime.h"

using namespace engine;

namespace {

class Host : public Component {
 public:
  std::vector<std::string>* log = nullptr;
  void Update() override {
    if (log) log->push_back("Update");
  }
  void LateUpdate() override {
    if (log) log->push_back("LateUpdate");
  }
};

class CoroutineTest : public ::testing::Test {
 protected:
  Runtime rt{RuntimeOptions{true, 0.1}};
  Host& host = GameObject::Create("host").AddComponent<Host>();
};

Coroutine Mark(std::vector<std::string>& log, std::string before, std::string after, int kind, double arg = 0) {
  log.push_back(before);
  switch (kind) {
    case 0: co_await NextFrame{}; break;
    case 1: co_await WaitForSeconds{arg}; break;
    case 2: co_await WaitForSecondsRealtime{arg}; break;
    case 3: co_await WaitForEndOfFrame{}; break;
    case 4: co_await WaitForFixedUpdate{}; break;
  }
  log.push_back(after);
}

TEST_F(CoroutineTest, StartRunsToTheFirstWaitAndNextFrameResumesAfterUpdate) {
  std::vector<std::string> log;
  host.StartCoroutine(Mark(log, "begin", "resumed", 0));
  EXPECT_EQ(log, std::vector<std::string>{"begin"});
  host.log = &log;
  rt.Step(0.1);
  EXPECT_EQ(log, (std::vector<std::string>{"begin", "Update", "resumed", "LateUpdate"}));
}

TEST_F(CoroutineTest, WaitForEndOfFrameResumesInTheSameFrameAfterLateUpdate) {
  std::vector<std::string> log;
  host.log = &log;
  rt.Step(0.1);
  log.clear();
  struct Starter : Component {
    std::vector<std::string>* log;
    void Update() override {
      if (log) StartCoroutine(Mark(*log, "start", "end-of-frame", 3));
      log = nullptr;
    }
  };
  auto& s = GameObject::Create().AddComponent<Starter>();
  s.log = &log;
  rt.Step(0.1);
  EXPECT_EQ(log, (std::vector<std::string>{"Update", "start", "LateUpdate", "end-of-frame"}));
}

TEST_F(CoroutineTest, SecondsFollowGameTimeAndRealtimeIgnoresTheTimeScale) {
  std::vector<std::string> log;
  host.StartCoroutine(Mark(log, "g", "game done", 1, 0.5));
  host.StartCoroutine(Mark(log, "r", "real done", 2, 0.5));
  Time::SetTimeScale(0.0f);
  rt.StepFrames(10);  // 1 s of real time, no game time
  EXPECT_EQ(log, (std::vector<std::string>{"g", "r", "real done"}));
  Time::SetTimeScale(1.0f);
  rt.StepFrames(4);
  EXPECT_EQ(log.size(), 3u);
  rt.StepFrames(1);  // game time reaches 0.5 s
  EXPECT_EQ(log.back(), "game done");
}

TEST_F(CoroutineTest, WaitForFixedUpdateResumesAfterTheNextFixedStep) {
  Time::SetFixedDeltaTime(0.05f);
  std::vector<std::string> log;
  struct Fixed : Component {
    std::vector<std::string>* log = nullptr;
    void FixedUpdate() override {
      if (log) log->push_back("FixedUpdate");
    }
  };
  auto& f = GameObject::Create().AddComponent<Fixed>();
  rt.Step(0.1);
  f.log = &log;
  host.StartCoroutine(Mark(log, "wait", "after fixed", 4));
  rt.Step(0.05);
  EXPECT_EQ(log, (std::vector<std::string>{"wait", "FixedUpdate", "after fixed"}));
}

TEST_F(CoroutineTest, PredicatesAsyncOperationsAndNestedRoutines) {
  int flag = 0;
  std::vector<std::string> log;
  struct Op : AsyncOperation {
    void Done() { Finish(); }
  };
  auto op = std::make_shared<Op>();
  auto inner = [&]() -> Coroutine {
    log.push_back("inner start");
    co_await WaitWhile{[&] { return flag < 2; }};
    log.push_back("inner end");
  };
  host.StartCoroutine([&]() -> Coroutine {
    co_await WaitUntil{[&] { return flag >= 1; }};
    log.push_back("until");
    co_await inner();
    log.push_back("after inner");
    co_await std::shared_ptr<AsyncOperation>(op);
    log.push_back("after op");
  });
  rt.StepFrames(3);
  EXPECT_TRUE(log.empty());
  flag = 1;
  rt.Step(0.1);
  EXPECT_EQ(log, (std::vector<std::string>{"until", "inner start"}));
  flag = 2;
  rt.Step(0.1);
  EXPECT_EQ(log.back(), "after inner");
  rt.StepFrames(2);
  op->Done();
  rt.Step(0.1);
  EXPECT_EQ(log.back(), "after op");
  EXPECT_EQ(rt.coroutines().runningCount(), 0);
}

TEST_F(CoroutineTest, StopsWhenTheObjectIsDestroyedOrDeactivatedButNotWhenDisabled) {
  int ticks = 0;
  auto ticker = [&]() -> Coroutine {
    while (true) {
      ++ticks;
      co_await NextFrame{};
    }
  };
  host.StartCoroutine(ticker);
  rt.StepFrames(2);
  EXPECT_EQ(ticks, 3);
  host.SetEnabled(false);
  rt.StepFrames(2);
  EXPECT_EQ(ticks, 5);
  host.gameObject().SetActive(false);
  rt.StepFrames(2);
  EXPECT_EQ(ticks, 5);
  host.gameObject().SetActive(true);
  host.SetEnabled(true);
  host.StartCoroutine(ticker);
  EXPECT_EQ(ticks, 6);
  Destroy(host.gameObject());
  rt.StepFrames(3);  // one more resume in the frame of Destroy, then none
  EXPECT_EQ(ticks, 7);
  EXPECT_EQ(rt.coroutines().runningCount(), 0);
}

TEST_F(CoroutineTest, StopCoroutineAndRefusalOnInactiveObjects) {
  int ticks = 0;
  auto ticker = [&]() -> Coroutine {
    while (true) {
      co_await NextFrame{};
      ++ticks;
    }
  };
  const CoroutineId id = host.StartCoroutine(ticker);
  rt.StepFrames(2);
  host.StopCoroutine(id);
  rt.StepFrames(2);
  EXPECT_EQ(ticks, 2);

  LogCapture capture;
  host.gameObject().SetActive(false);
  EXPECT_EQ(host.StartCoroutine(ticker), 0u);
  EXPECT_TRUE(capture.Contains("inactive"));
}

TEST_F(CoroutineTest, AnExceptionStopsTheRoutineAndIsLogged) {
  LogCapture capture;
  bool after = false;
  host.StartCoroutine([&]() -> Coroutine {
    co_await NextFrame{};
    throw std::runtime_error("boom");
    after = true;
  });
  rt.StepFrames(2);
  EXPECT_FALSE(after);
  EXPECT_TRUE(capture.Contains("boom"));
  EXPECT_EQ(rt.coroutines().runningCount(), 0);
}

}  // namespace
