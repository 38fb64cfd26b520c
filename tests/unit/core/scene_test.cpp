// SPDX-License-Identifier: MIT
// Scene loads replace everything but the keep-across-loads scene; background
// loads report progress and hold activation until allowed.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/runtime.h"

using namespace engine;

namespace {

struct Tracker : Component {
  int* destroyed = nullptr;
  void OnDestroy() override {
    if (destroyed) ++*destroyed;
  }
};

struct ManualOp : AsyncOperation {
  void Done() { Finish(); }
};

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt.scenes().Register("A", [](Scene&) { GameObject::Create("fromA"); });
    rt.scenes().Register("B", [](Scene&) { GameObject::Create("fromB"); });
  }
  Runtime rt;
};

TEST_F(SceneTest, LoadReplacesScenesButKeepsPersistentObjects) {
  ASSERT_TRUE(rt.scenes().LoadScene("A"));
  rt.StepFrames(1);
  EXPECT_EQ(rt.scenes().GetActiveScene().name(), "A");
  ASSERT_NE(GameObject::Find("fromA"), nullptr);

  int destroyed = 0;
  auto& plain = GameObject::Create("plain").AddComponent<Tracker>();
  plain.destroyed = &destroyed;
  auto& keptRoot = GameObject::Create("kept");
  auto& keptChild = GameObject::Create("keptChild", &keptRoot.transform());
  DontDestroyOnLoad(keptChild);  // keeps the whole tree of its root
  Ref<GameObject> keptRef(keptRoot), childRef(keptChild), plainRef(plain.gameObject());

  rt.scenes().LoadScene("B");
  EXPECT_NE(GameObject::Find("fromA"), nullptr);  // takes effect next frame
  rt.StepFrames(1);
  EXPECT_EQ(GameObject::Find("fromA"), nullptr);
  EXPECT_NE(GameObject::Find("fromB"), nullptr);
  EXPECT_FALSE(plainRef);
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(keptRef);
  EXPECT_TRUE(childRef);
  EXPECT_EQ(&keptRoot.scene(), &rt.scenes().persistentScene());
}

TEST_F(SceneTest, UnknownSceneIsRefused) {
  EXPECT_FALSE(rt.scenes().LoadScene("Nope"));
  EXPECT_EQ(rt.scenes().LoadSceneAsync("Nope"), nullptr);
}

TEST_F(SceneTest, BackgroundLoadHoldsActivationAtNinetyPercent) {
  std::vector<std::shared_ptr<ManualOp>> parts{std::make_shared<ManualOp>(), std::make_shared<ManualOp>()};
  int built = 0;
  rt.scenes().Register("Big", [&](Scene&) { ++built; },
                       {[&] { return parts[0]; }, [&] { return parts[1]; }});
  auto op = rt.scenes().LoadSceneAsync("Big");
  ASSERT_TRUE(op);
  op->allowSceneActivation = false;
  rt.StepFrames(1);
  EXPECT_FLOAT_EQ(op->progress(), 0.0f);
  parts[0]->Done();
  rt.StepFrames(1);
  EXPECT_FLOAT_EQ(op->progress(), 0.45f);
  parts[1]->Done();
  rt.StepFrames(5);
  EXPECT_FLOAT_EQ(op->progress(), 0.9f);
  EXPECT_FALSE(op->isDone());
  EXPECT_EQ(built, 0);
  op->allowSceneActivation = true;
  rt.StepFrames(1);
  EXPECT_TRUE(op->isDone());
  EXPECT_FLOAT_EQ(op->progress(), 1.0f);
  EXPECT_EQ(built, 1);
  EXPECT_EQ(rt.scenes().GetActiveScene().name(), "Big");
}

TEST_F(SceneTest, LoadedListenersSeeTheNewScene) {
  std::string seen;
  const int id = rt.scenes().AddSceneLoadedListener([&](Scene& s) { seen = s.name(); });
  rt.scenes().LoadScene("A");
  rt.StepFrames(1);
  EXPECT_EQ(seen, "A");
  rt.scenes().RemoveSceneLoadedListener(id);
  rt.scenes().LoadScene("B");
  rt.StepFrames(1);
  EXPECT_EQ(seen, "A");
}

}  // namespace
