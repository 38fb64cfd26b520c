// SPDX-License-Identifier: MIT
// The two singleton bases: creation, reuse of placed instances, duplicates,
// and requests during shutdown.
#include <gtest/gtest.h>

#include "core/object_resolver.h"
#include "core/singleton.h"
#include "engine/core/debug.h"

namespace kelvora {
namespace {

class ServiceA : public Singleton<ServiceA> {
 public:
  int created = 0;
  void OnCreated() override { ++created; }
};

class SceneService : public SceneSingleton<SceneService> {
 public:
  int setups = 0;
  void Awake() override {
    SceneSingleton<SceneService>::Awake();
    ++setups;
  }
};

TEST(SingletonTest, FirstRequestCreatesOneNamedPersistentObject) {
  engine::Runtime rt;
  engine::LogCapture log;
  ServiceA* a = ServiceA::Instance();
  ServiceA* again = ServiceA::Instance();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, again);
  EXPECT_EQ(a->created, 1);
  EXPECT_EQ(a->gameObject().name, "(singleton) ServiceA");
  EXPECT_EQ(&a->gameObject().scene(), &rt.scenes().persistentScene());
  EXPECT_EQ(log.Count("[Singleton] An instance of ServiceA is needed in the scene, so '(singleton) ServiceA "
                      "(GameObject)' was created with DontDestroyOnLoad."),
            1);
}

TEST(SingletonTest, PlacedInstanceIsFoundWithoutOnCreated) {
  engine::Runtime rt;
  engine::LogCapture log;
  auto& placed = engine::GameObject::Create("Placed").AddComponent<ServiceA>();
  EXPECT_EQ(ServiceA::Instance(), &placed);
  EXPECT_EQ(placed.created, 0);
  EXPECT_EQ(log.Count("[Singleton] Using instance already created: Placed"), 1);
}

TEST(SingletonTest, TwoPlacedInstancesLogTheErrorAndAreNotMadePersistent) {
  engine::Runtime rt;
  engine::LogCapture log;
  engine::GameObject::Create("One").AddComponent<ServiceA>();
  engine::GameObject::Create("Two").AddComponent<ServiceA>();
  ServiceA* a = ServiceA::Instance();
  ASSERT_NE(a, nullptr);
  EXPECT_NE(&a->gameObject().scene(), &rt.scenes().persistentScene());
  EXPECT_EQ(log.Count("[Singleton] Something went really wrong  - there should never be more than 1 singleton! "
                      "Reopening the scene might fix it."),
            1);
}

TEST(SingletonTest, AfterQuitBeganInstanceIsNoneWithAWarningPerRequest) {
  engine::LogCapture log;
  {
    engine::Runtime rt;
    ServiceA::Instance();
    rt.Shutdown();
    EXPECT_EQ(ServiceA::Instance(), nullptr);
    EXPECT_EQ(ServiceA::Instance(), nullptr);
    EXPECT_EQ(log.Count("[Singleton] Instance 'ServiceA' already destroyed on application quit. Won't create "
                        "again - returning null."),
              2);
  }
  // A new runtime is a new process: the service can be made again.
  engine::Runtime next;
  EXPECT_NE(ServiceA::Instance(), nullptr);
}

TEST(SceneSingletonTest, LaterCopyDestroysItselfAtTheEndOfTheFrame) {
  engine::Runtime rt;
  rt.scenes().Register("Home", [](engine::Scene&) { engine::GameObject::Create("Songs").AddComponent<SceneService>(); });
  SceneService* first = SceneService::Instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->gameObject().name, "SceneService");
  rt.scenes().LoadScene("Home");
  rt.StepFrames(1);
  EXPECT_EQ(SceneService::Instance(), first);
  auto all = engine::FindObjectsOfType<SceneService>();
  EXPECT_EQ(all.size(), 1u);  // the copy from the scene is gone
  EXPECT_EQ(first->setups, 1);
}

TEST(SceneSingletonTest, PlacedCopyIsTakenAndAFreshOneMadeAfterItIsDestroyed) {
  engine::Runtime rt;
  auto& placed = engine::GameObject::Create("Placed").AddComponent<SceneService>();
  EXPECT_EQ(SceneService::Instance(), &placed);
  engine::Destroy(placed.gameObject());
  rt.StepFrames(1);
  SceneService* fresh = SceneService::Instance();
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh->gameObject().name, "Placed");
}

struct Shape {
  virtual ~Shape() = default;
  virtual int Sides() const = 0;
};
struct Triangle : Shape {
  explicit Triangle(int s) : scale(s) {}
  int Sides() const override { return 3 * scale; }
  int scale;
};
struct Square : Shape {
  explicit Square(int s) : scale(s) {}
  int Sides() const override { return 4 * scale; }
  int scale;
};

TEST(ObjectResolverTest, BuildsEveryRegisteredSubclassInOrder) {
  engine::Runtime rt;
  ObjectResolver::Register<Shape, Triangle, int>();
  ObjectResolver::Register<Shape, Square, int>();
  auto shapes = ObjectResolver::Resolve<Shape>({std::any(2)});
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0]->Sides(), 6);
  EXPECT_EQ(shapes[1]->Sides(), 8);
  engine::LogCapture log;
  EXPECT_TRUE(ObjectResolver::Resolve<Shape>({std::any(std::string("two"))}).empty());
  EXPECT_TRUE(log.Contains("no constructor of Triangle"));
}

}  // namespace
}  // namespace kelvora
