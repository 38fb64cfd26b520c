// SPDX-License-Identifier: MIT
// The mode's class-wide notifications and its ball pool: the empty first
// handler, removal while raising, per-tag queues, refills and give-backs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/debug.h"
#include "engine/core/game_object.h"
#include "engine/core/runtime.h"
#include "engine/physics/collider.h"
#include "hoop/ball_pooling.h"
#include "hoop/class_event.h"

namespace kelvora {
namespace {

using engine::GameObject;

TEST(HoopClassEvent, StartsWithOneEmptyHandlerAndToleratesRemovalWhileRaising) {
  engine::Runtime runtime;
  ClassEvent<int> event;
  EXPECT_EQ(event.handlerCount(), 1);
  event.Raise(5);  // nothing subscribed: still safe
  std::vector<int> seen;
  ClassEvent<int>::Token second = 0;
  const auto first = event.Add([&](int v) {
    seen.push_back(v);
    event.Remove(second);  // takes effect from the next raise
  });
  second = event.Add([&](int v) { seen.push_back(v * 10); });
  event.Raise(1);
  event.Raise(2);
  EXPECT_EQ(seen, (std::vector<int>{1, 10, 2}));
  event.Remove(first);
  EXPECT_EQ(event.handlerCount(), 1);
}

TEST(HoopClassEvent, ANewRuntimeDropsTheOldHandlers) {
  ClassEvent<> event;
  {
    engine::Runtime runtime;
    event.Add([] {});
    EXPECT_EQ(event.handlerCount(), 2);
  }
  engine::Runtime next;
  EXPECT_EQ(event.handlerCount(), 1);
}

GameObject& MakeBall(engine::Transform* parent, const char* tag) {
  GameObject& go = GameObject::Create("Ball", parent);
  go.tag = tag;
  go.AddComponent<engine::SphereCollider>();
  return go;
}

class BallPoolingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameObject& go = GameObject::Create("Pool");
    pool = &go.AddComponent<BallPooling>();
    pool->poolingTemplates.push_back({[](engine::Transform* p) -> GameObject& { return MakeBall(p, "NormalBall"); }, "", 3});
    pool->poolingTemplates.push_back({[](engine::Transform* p) -> GameObject& { return MakeBall(p, "BlueBall"); }, "", 2});
    pool->poolingTemplates.push_back(
        {[](engine::Transform* p) -> GameObject& { return MakeBall(p, "BallSpecial"); }, "", 1});
    runtime.StepFrames(1);
  }
  engine::Runtime runtime;
  BallPooling* pool = nullptr;
};

TEST_F(BallPoolingTest, FillsOneQueuePerTagAndSortsOutTheSpecialOnes) {
  EXPECT_EQ(pool->allKeys, (std::vector<std::string>{"NormalBall", "BlueBall", "BallSpecial"}));
  EXPECT_EQ(pool->noSpecial, (std::vector<std::string>{"NormalBall", "BlueBall"}));
  EXPECT_EQ(pool->onlySpecial, (std::vector<std::string>{"BallSpecial"}));
  EXPECT_EQ(pool->poolDictionary["NormalBall"].size(), 3u);
  EXPECT_EQ(pool->poolDictionary["BlueBall"].size(), 2u);
  EXPECT_EQ(pool->poolingTemplates[0].ballTag, "NormalBall");
  EXPECT_EQ(pool->colliders.size(), 6u) << "every ball is given to the net";
  EXPECT_FALSE(pool->poolDictionary.contains(""));
  for (auto& ball : pool->poolDictionary["NormalBall"]) EXPECT_FALSE(ball->activeSelf());
}

TEST_F(BallPoolingTest, ARunDryTagIsRefilledWithAWarning) {
  engine::LogCapture log;
  std::vector<GameObject*> taken;
  for (int i = 0; i < 2; ++i) taken.push_back(pool->GetBall("BallSpecial"));
  ASSERT_NE(taken[0], nullptr);
  ASSERT_NE(taken[1], nullptr);
  EXPECT_NE(taken[0], taken[1]);
  EXPECT_TRUE(log.Contains("No more Balls with this Tag: BallSpecial adding more to the pool.."));
  EXPECT_EQ(pool->allKeys.size(), 3u) << "a refill adds no key twice";
  pool->ReturnBall(*taken[0]);
  EXPECT_EQ(pool->GetBall("BallSpecial"), taken[0]) << "given-back balls queue up again";
}

TEST_F(BallPoolingTest, UnknownTagsAndMissingNormalBallsGiveNoBall) {
  EXPECT_EQ(pool->GetBall("NoSuchBall"), nullptr);
  pool->noSpecial.clear();
  EXPECT_EQ(pool->GetRandomNormalBall(), nullptr);
  pool->onlySpecial.clear();
  EXPECT_EQ(pool->GetSpecialBall(), nullptr);
}

}  // namespace
}  // namespace kelvora
