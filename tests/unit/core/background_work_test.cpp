// SPDX-License-Identifier: MIT
// Background work: pieces run off the main thread one after another, their results come back on
// the main thread on a later frame, and a runtime that ends first waits for the piece under way
// and runs no result.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/background_work.h"
#include "engine/core/debug.h"
#include "engine/core/runtime.h"

using namespace engine;

namespace {

TEST(BackgroundWorkTest, ResultsComeBackOnTheMainThreadInOrderOnALaterFrame) {
  Runtime rt{RuntimeOptions{true, 0.01}};
  const std::thread::id mainThread = std::this_thread::get_id();
  std::vector<std::string> done;
  std::vector<std::thread::id> ranOn(3);
  for (int i = 0; i < 3; ++i) {
    BackgroundWork::Get().Run(
        [i, &ranOn] {
          ranOn[i] = std::this_thread::get_id();
          // A move-only result, moved to the main thread whole.
          return std::make_unique<std::string>("piece " + std::to_string(i));
        },
        [&done, mainThread](std::unique_ptr<std::string> result) {
          EXPECT_EQ(std::this_thread::get_id(), mainThread);
          done.push_back(*result);
        });
  }
  EXPECT_TRUE(done.empty()) << "never inside Run";
  EXPECT_EQ(BackgroundWork::Get().pending(), 3);
  for (int frame = 0; frame < 500 && done.size() < 3; ++frame) rt.Step(0.01);
  EXPECT_EQ(done, (std::vector<std::string>{"piece 0", "piece 1", "piece 2"}));
  EXPECT_EQ(BackgroundWork::Get().pending(), 0);
  for (const auto& id : ranOn) EXPECT_NE(id, mainThread);
}

TEST(BackgroundWorkTest, AnEndingRuntimeWaitsForThePieceUnderWayAndRunsNoResult) {
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false}, laterRan{false};
  int results = 0;
  {
    Runtime rt{RuntimeOptions{true, 0.01}};
    BackgroundWork::Get().Run(
        [&started, released, &finished] {
          started.set_value();
          released.wait();
          finished = true;
          return 1;
        },
        [&results](int) { ++results; });
    BackgroundWork::Get().Run(
        [&laterRan] {
          laterRan = true;
          return 2;
        },
        [&results](int) { ++results; });
    started.get_future().wait();
    std::thread releaser([&release] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      release.set_value();
    });
    rt.Shutdown();
    releaser.join();
    EXPECT_TRUE(finished) << "the shutdown returned before the piece under way ended";
    rt.Step(0.01);
  }
  EXPECT_FALSE(laterRan) << "a piece not yet begun is dropped";
  EXPECT_EQ(results, 0);
}

TEST(BackgroundWorkTest, APieceThatThrowsIsLoggedAndTheNextOneStillRuns) {
  Runtime rt{RuntimeOptions{true, 0.01}};
  LogCapture log;
  int failedDone = 0, nextDone = 0;
  BackgroundWork::Get().Run([]() -> int { throw std::runtime_error("out of room"); }, [&](int) { ++failedDone; });
  BackgroundWork::Get().Run([] { return 7; }, [&](int v) { nextDone = v; });
  for (int frame = 0; frame < 500 && BackgroundWork::Get().pending() > 0; ++frame) rt.Step(0.01);
  EXPECT_EQ(failedDone, 0);
  EXPECT_EQ(nextDone, 7);
  EXPECT_TRUE(log.Contains("background work failed: out of room"));
}

}  // namespace
