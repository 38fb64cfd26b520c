// SPDX-License-Identifier: MIT
// Component lifecycle order, deferred destruction, Ref emptiness, activation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/runtime.h"
#include "support/other_file_slot.h"

using namespace engine;
using ::testing::ElementsAre;

namespace {

struct Journal {
  std::vector<std::string> lines;
  void Add(const std::string& s) { lines.push_back(s); }
  int Count(const std::string& s) const {
    return static_cast<int>(std::count(lines.begin(), lines.end(), s));
  }
  std::vector<std::string> Take() { return std::exchange(lines, {}); }
};

class Recorder : public Component {
 public:
  Journal* journal = nullptr;
  std::string label = "r";
  std::function<void(Recorder&)> onUpdate;
  bool recordFrames = true;

  void Log(const char* what) {
    if (journal) journal->Add(label + "." + what);
  }
  void Awake() override { Log("Awake"); }
  void OnEnable() override { Log("OnEnable"); }
  void Start() override { Log("Start"); }
  void Update() override {
    if (recordFrames) Log("Update");
    if (onUpdate) onUpdate(*this);
  }
  void LateUpdate() override {
    if (recordFrames) Log("LateUpdate");
  }
  void FixedUpdate() override {
    if (recordFrames) Log("FixedUpdate");
  }
  void OnDisable() override { Log("OnDisable"); }
  void OnDestroy() override { Log("OnDestroy"); }
};

// Awake runs inside AddComponent, before the journal is attached; tests that
// need Awake in the journal attach the component to an inactive object first.
Recorder& AddRecorder(GameObject& go, Journal& j, std::string label) {
  auto& r = go.AddComponent<Recorder>();
  r.journal = &j;
  r.label = std::move(label);
  return r;
}

class LifecycleTest : public ::testing::Test {
 protected:
  Journal j;  // outlives the runtime, whose shutdown still reports OnDestroy
  Runtime rt{RuntimeOptions{true, 1.0 / 50.0}};  // one fixed step per frame
};

TEST_F(LifecycleTest, OrderWithinFramesFromCreationToDestruction) {
  auto& go = GameObject::Create("a");
  auto& r = AddRecorder(go, j, "a");
  // Awake ran before the journal was attached; OnEnable too. Check what follows.
  r.Log("created");
  rt.Step(0.02);
  EXPECT_THAT(j.Take(), ElementsAre("a.created", "a.Start", "a.FixedUpdate", "a.Update", "a.LateUpdate"));
  Destroy(go);
  EXPECT_TRUE(go.pendingDestroy());
  rt.Step(0.02);
  // Destruction lands at the end of the frame; until then the object takes part.
  EXPECT_THAT(j.Take(),
              ElementsAre("a.FixedUpdate", "a.Update", "a.LateUpdate", "a.OnDisable", "a.OnDestroy"));
}

TEST_F(LifecycleTest, AwakeAndOnEnableRunAtCreation) {
  struct Probe : Component {
    int awake = 0, enable = 0, start = 0;
    void Awake() override { ++awake; }
    void OnEnable() override { ++enable; }
    void Start() override { ++start; }
  };
  auto& p = GameObject::Create().AddComponent<Probe>();
  EXPECT_EQ(p.awake, 1);
  EXPECT_EQ(p.enable, 1);
  EXPECT_EQ(p.start, 0);
  rt.Step(0.02);
  rt.Step(0.02);
  EXPECT_EQ(p.start, 1);
}

TEST_F(LifecycleTest, ObjectCreatedDuringUpdateStartsAndUpdatesNextFrame) {
  auto& parent = AddRecorder(GameObject::Create("p"), j, "p");
  parent.recordFrames = false;
  bool spawned = false;
  parent.onUpdate = [&](Recorder&) {
    if (spawned) return;
    spawned = true;
    AddRecorder(GameObject::Create("c"), j, "c").Log("made");
  };
  rt.Step(0.02);
  EXPECT_THAT(j.Take(), ElementsAre("p.Start", "c.made"));
  rt.Step(0.02);
  EXPECT_THAT(j.Take(), ElementsAre("c.Start", "c.FixedUpdate", "c.Update", "c.LateUpdate"));
}

TEST_F(LifecycleTest, DestroyDuringUpdateIsDeferredAndRefEmptiesAfterTheFrame) {
  auto& victimGo = GameObject::Create("victim");
  auto& victim = AddRecorder(victimGo, j, "v");
  victim.recordFrames = false;
  auto& killer = GameObject::Create("killer").AddComponent<Recorder>();
  Ref<GameObject> ref(victimGo);
  Ref<Recorder> compRef(victim);
  bool seenDuringFrame = false;
  killer.onUpdate = [&](Recorder&) {
    if (!ref) return;
    Destroy(*ref);
    seenDuringFrame = static_cast<bool>(ref);  // still there until the frame ends
  };
  rt.Step(0.02);
  EXPECT_TRUE(seenDuringFrame);
  EXPECT_FALSE(ref);
  EXPECT_FALSE(compRef);
  EXPECT_EQ(j.Count("v.OnDestroy"), 1);
  EXPECT_EQ(GameObject::Find("victim"), nullptr);
}

TEST_F(LifecycleTest, DestroyingAParentDestroysChildrenAndAComponentAloneKeepsTheObject) {
  auto& parent = GameObject::Create("parent");
  auto& child = GameObject::Create("child", &parent.transform());
  AddRecorder(child, j, "child");
  Ref<GameObject> childRef(child);
  auto& extra = AddRecorder(parent, j, "extra");
  Destroy(extra);
  rt.Step(0.02);
  EXPECT_EQ(j.Count("extra.OnDestroy"), 1);
  EXPECT_EQ(parent.GetComponent<Recorder>(), nullptr);
  EXPECT_TRUE(childRef);
  Destroy(parent);
  rt.Step(0.02);
  EXPECT_FALSE(childRef);
  EXPECT_EQ(j.Count("child.OnDestroy"), 1);
}

TEST_F(LifecycleTest, DelayedDestroyWaitsForGameTime) {
  auto& go = GameObject::Create("later");
  Ref<GameObject> ref(go);
  Destroy(go, 0.1f);
  rt.Step(0.02);
  rt.Step(0.02);
  EXPECT_TRUE(ref);
  for (int i = 0; i < 4; ++i) rt.Step(0.02);
  EXPECT_FALSE(ref);
}

TEST_F(LifecycleTest, InactiveObjectsWaitForActivation) {
  auto& parent = GameObject::Create("parent");
  parent.SetActive(false);
  auto& child = GameObject::Create("child", &parent.transform());
  EXPECT_TRUE(child.activeSelf());
  EXPECT_FALSE(child.activeInHierarchy());
  auto& r = AddRecorder(child, j, "c");
  r.recordFrames = false;
  rt.Step(0.02);
  EXPECT_TRUE(j.lines.empty());  // no Awake while inactive
  parent.SetActive(true);
  EXPECT_THAT(j.Take(), ElementsAre("c.Awake", "c.OnEnable"));
  rt.Step(0.02);
  EXPECT_THAT(j.Take(), ElementsAre("c.Start"));
  parent.SetActive(false);
  EXPECT_THAT(j.Take(), ElementsAre("c.OnDisable"));
  r.SetEnabled(false);
  parent.SetActive(true);
  EXPECT_TRUE(j.lines.empty());  // disabled components stay quiet
  r.SetEnabled(true);
  EXPECT_THAT(j.Take(), ElementsAre("c.OnEnable"));
}

TEST_F(LifecycleTest, FixedUpdateRunsAtFixedStepsWhateverTheFrameRate) {
  Runtime rt60{RuntimeOptions{true, 1.0 / 60.0}};
  struct Counter : Component {
    int fixed = 0, frames = 0;
    void FixedUpdate() override { ++fixed; }
    void Update() override { ++frames; }
  };
  auto& c = GameObject::Create().AddComponent<Counter>();
  rt60.StepSeconds(1.0);
  EXPECT_EQ(c.frames, 60);
  EXPECT_EQ(c.fixed, 50);
  Time::SetTimeScale(0.5f);
  rt60.StepSeconds(1.0);
  EXPECT_EQ(c.fixed, 75);
}

TEST_F(LifecycleTest, FindObjectOfTypeSkipsInactiveUnlessAsked) {
  auto& go = GameObject::Create("hidden");
  auto& r = go.AddComponent<Recorder>();
  go.SetActive(false);
  EXPECT_EQ(FindObjectOfType<Recorder>(), nullptr);
  EXPECT_EQ(FindObjectOfType<Recorder>(true), &r);
  go.SetActive(true);
  EXPECT_EQ(FindObjectsOfType<Recorder>().size(), 1u);
}

}  // namespace

// State kept "for the process" lives in the runtime: one value per runtime, made on first use,
// destroyed after the objects (which may still use it on their way out), newest first.
namespace {
std::vector<std::string>* slotLog = nullptr;
struct FirstSlot {
  int value = 0;
  ~FirstSlot() { slotLog->push_back("first " + std::to_string(value)); }
};
struct SecondSlot {
  ~SecondSlot() { slotLog->push_back("second"); }
};
class UsesSlotOnDestroy : public Component {
 public:
  void OnDestroy() override {
    slotLog->push_back("object");
    ++Runtime::Get().Slot<FirstSlot>().value;
  }
};
}  // namespace

TEST(RuntimeSlotTest, OneValuePerRuntimeDestroyedAfterTheObjectsNewestFirst) {
  std::vector<std::string> log;
  slotLog = &log;
  {
    Runtime rt;
    EXPECT_EQ(rt.Slot<FirstSlot>().value, 0);
    rt.Slot<FirstSlot>().value = 41;
    EXPECT_EQ(&rt.Slot<FirstSlot>(), &Runtime::Get().Slot<FirstSlot>());
    rt.Slot<SecondSlot>();
    GameObject::Create("user").AddComponent<UsesSlotOnDestroy>();
  }
  EXPECT_THAT(log, ElementsAre("object", "second", "first 42"));
  log.clear();
  {
    Runtime next;
    EXPECT_EQ(next.Slot<FirstSlot>().value, 0);
  }
  EXPECT_THAT(log, ElementsAre("first 0"));
  slotLog = nullptr;
}

namespace {
struct HeldValue {
  int value = 0;
};
}  // namespace

TEST(RuntimeSlotTest, FileLocalTypesOfOneNameInTwoFilesAreTwoSlots) {
  Runtime rt;
  rt.Slot<HeldValue>().value = 1;
  kelvora::testing::OtherFileHeldValue() = 2;
  EXPECT_EQ(rt.Slot<HeldValue>().value, 1);
  EXPECT_EQ(kelvora::testing::OtherFileHeldValue(), 2);
}
