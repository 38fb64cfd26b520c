// SPDX-License-Identifier: MIT
// Physics contacts on a headless runtime: bounces off the floor, collision
// and trigger reports with the other's tag and name, a ball through and onto
// a ring of rim colliders, and hooks that destroy or hide objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/tween/shortcuts.h"
#include "engine/tween/tweens.h"
#include "unit/physics/physics_fixture.h"

namespace engine::physics_test {
namespace {

using ContactsTest = PhysicsFixture;

TEST_F(ContactsTest, BallBouncesToBouncinessSquaredOfItsHeight) {
  struct Row {
    float bounciness;
    float dropHeight;  // of the ball's bottom above the floor
  };
  for (const Row row : {Row{0.8f, 2.0f}, Row{0.5f, 3.0f}, Row{0.9f, 1.5f}}) {
    SCOPED_TRACE(testing::Message() << "bounciness " << row.bounciness << " height " << row.dropHeight);
    Runtime local;
    GameObject& floor = MakeFloor(row.bounciness);
    auto& floorLog = floor.AddComponent<ContactRecorder>();
    GameObject& ball = MakeBall({0, row.dropHeight + 0.25f, 0}, 0.25f, row.bounciness);
    auto& ballLog = ball.AddComponent<ContactRecorder>();
    auto* rb = ball.GetComponent<Rigidbody>();

    bool bounced = false;
    float apex = 0;
    for (int i = 0; i < 500; ++i) {
      local.Step(kStep);
      const float bottom = ball.transform().position().y - 0.25f;
      if (!bounced && rb->velocity().y > 0) bounced = true;
      if (bounced) {
        apex = std::max(apex, bottom);
        if (rb->velocity().y < 0) break;  // past the apex
      }
    }
    ASSERT_TRUE(bounced);
    const float expected = row.bounciness * row.bounciness * row.dropHeight;
    EXPECT_NEAR(apex, expected, 0.08f * expected);

    ASSERT_EQ(ballLog.Count("CollisionEnter"), 1);
    const ContactEvent& hit = *ballLog.First("CollisionEnter");
    EXPECT_EQ(hit.tag, "Plane");
    EXPECT_EQ(hit.name, "Floor");
    // The normal pushes the ball away from the floor; the floor comes up at it.
    ExpectNear(hit.normal, {0, 1, 0}, 1e-3f);
    EXPECT_GT(hit.relativeVelocity.y, 0.8f * std::sqrt(2 * 9.81f * row.dropHeight));
    EXPECT_EQ(ballLog.Count("CollisionExit"), 1);

    ASSERT_EQ(floorLog.Count("CollisionEnter"), 1);
    EXPECT_EQ(floorLog.First("CollisionEnter")->tag, "Ball");
    EXPECT_EQ(floorLog.First("CollisionEnter")->name, "Ball");
    ExpectNear(floorLog.First("CollisionEnter")->normal, {0, -1, 0}, 1e-3f);
  }
}

TEST_F(ContactsTest, BallWithoutBouncinessComesToRestAndStaysInContact) {
  MakeFloor(0);
  GameObject& ball = MakeBall({0, 1, 0});
  auto& log = ball.AddComponent<ContactRecorder>();
  Steps(150);
  EXPECT_NEAR(ball.transform().position().y, 0.25f, 0.01f);
  EXPECT_EQ(log.Count("CollisionEnter"), 1);
  EXPECT_EQ(log.Count("CollisionExit"), 0);
  EXPECT_GT(log.Count("CollisionStay"), 100);
}

// A miss zone: a trigger the ball passes through, in the ways the game moves balls.
TEST_F(ContactsTest, TriggerEnterAndExitReportedOnceWithTagAndName) {
  enum class Mover { Falling, Tween, MovedTrigger };
  for (const Mover mover : {Mover::Falling, Mover::Tween, Mover::MovedTrigger}) {
    SCOPED_TRACE(static_cast<int>(mover));
    Runtime local;
    GameObject& zone = GameObject::Create("CheckGameOver");
    zone.tag = "Zone";
    zone.transform().localPosition = {0, 0, 0};
    auto& box = zone.AddComponent<BoxCollider>();
    box.isTrigger = true;
    box.size = {2, 0.5f, 2};
    auto& zoneLog = zone.AddComponent<ContactRecorder>();

    GameObject& ball = MakeBall({0, 2, 0});
    auto& ballLog = ball.AddComponent<ContactRecorder>();
    auto* rb = ball.GetComponent<Rigidbody>();
    if (mover == Mover::Tween) {
      rb->SetUseGravity(false);
      DOMove(ball.transform(), {0, -2, 0}, 1.0f).SetEase(Ease::Linear);
    } else if (mover == Mover::MovedTrigger) {
      // The ball sleeps on the spot; the zone is moved over it by code.
      rb->SetUseGravity(false);
      rb->Sleep();
      zone.transform().localPosition = {0, 6, 0};
      DOMove(zone.transform(), {0, -2, 0}, 1.0f).SetEase(Ease::Linear);
    }
    for (int i = 0; i < 90; ++i) local.Step(1.0 / 60.0);

    EXPECT_EQ(ballLog.Count("TriggerEnter"), 1);
    EXPECT_EQ(ballLog.Count("TriggerExit"), 1);
    ASSERT_NE(ballLog.First("TriggerEnter"), nullptr);
    EXPECT_EQ(ballLog.First("TriggerEnter")->name, "CheckGameOver");
    EXPECT_EQ(ballLog.First("TriggerEnter")->tag, "Zone");
    EXPECT_EQ(zoneLog.Count("TriggerEnter", "Ball"), 1);
    EXPECT_EQ(zoneLog.Count("TriggerExit", "Ball"), 1);
    EXPECT_EQ(ballLog.Count("CollisionEnter") + zoneLog.Count("CollisionEnter"), 0);
  }
}

TEST_F(ContactsTest, TriggerSwitchedToSolidStopsTheBall) {
  GameObject& shelf = GameObject::Create("Shelf");
  auto& box = shelf.AddComponent<BoxCollider>();
  box.size = {2, 0.2f, 2};
  box.isTrigger = true;
  GameObject& ball = MakeBall({0, 1, 0});
  auto& log = ball.AddComponent<ContactRecorder>();
  Steps(60);
  EXPECT_LT(ball.transform().position().y, -1.0f);  // fell through
  EXPECT_EQ(log.Count("TriggerEnter"), 1);

  ball.transform().SetPosition({0, 1, 0});
  ball.GetComponent<Rigidbody>()->SetVelocity({});
  box.isTrigger = false;
  Steps(60);
  EXPECT_NEAR(ball.transform().position().y, 0.1f + 0.25f, 0.02f);
  EXPECT_EQ(log.Count("CollisionEnter", "Shelf"), 1);
}

// The ring: sixteen rim boxes around a circle, static or riding on a kinematic holder.
struct RingCase {
  const char* label;
  float dropX;  // relative to the ring's centre
  bool onKinematicHolder;
  bool touchesRim;
};

class RingTest : public PhysicsFixture, public ::testing::WithParamInterface<RingCase> {};

TEST_P(RingTest, BallOverCentrePassesAndBallOverRimBounces) {
  const RingCase& c = GetParam();
  constexpr float kRadius = 0.5f;
  GameObject& ring = MakeRing({0, 0, 0}, kRadius, 16, 0.08f);
  if (c.onKinematicHolder) ring.AddComponent<Rigidbody>().SetIsKinematic(true);
  auto& pointLog = ring.transform().Find("RingPoint")->gameObject().AddComponent<ContactRecorder>();
  MakeFloor(0, -3);
  GameObject& ball = MakeBall({c.dropX, 2, 0}, 0.3f, 0.6f);
  auto& log = ball.AddComponent<ContactRecorder>();
  auto* rb = ball.GetComponent<Rigidbody>();

  float maxUp = 0;
  bool below = false;
  for (int i = 0; i < 120; ++i) {
    runtime.Step(kStep);
    if (log.Count("CollisionEnter") > 0 && !below) maxUp = std::max(maxUp, rb->velocity().y);
    below = below || ball.transform().position().y < -1;
  }
  const int rimHits = static_cast<int>(std::count_if(log.events.begin(), log.events.end(), [](const ContactEvent& e) {
    return e.hook == "CollisionEnter" && e.tag == "Ring";
  }));
  if (c.touchesRim) {
    EXPECT_GE(rimHits, 1);
    EXPECT_GT(maxUp, 1.0f);  // it bounced up off the rim
    ASSERT_NE(log.First("CollisionEnter"), nullptr);
    EXPECT_EQ(log.First("CollisionEnter")->name.rfind("Rim", 0), 0u);
  } else {
    EXPECT_EQ(rimHits, 0);
    EXPECT_NEAR(ball.transform().position().x, c.dropX, 1e-4f);
    EXPECT_EQ(pointLog.Count("TriggerEnter", "Ball"), 1);
    EXPECT_EQ(log.Count("TriggerEnter", "RingPoint"), 1);
    EXPECT_EQ(log.First("TriggerEnter")->tag, "RingPoint");
  }
  EXPECT_TRUE(below);  // either way it ends up under the ring
}

INSTANTIATE_TEST_SUITE_P(Ring, RingTest,
                         ::testing::Values(RingCase{"StaticCentre", 0.0f, false, false},
                                           RingCase{"StaticRim", 0.6f, false, true},
                                           RingCase{"KinematicCentre", 0.0f, true, false},
                                           RingCase{"KinematicRim", -0.6f, true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// The game's flight: a tweened (kinematic) ball reaches the rim; the hook
// kills its tweens and pushes it, and physics takes over from the tween's velocity.
class KillTweenOnRim final : public Component {
 public:
  Vector3 velocityAtContact;
  bool wasKinematic = false;
  bool hit = false;
  void OnCollisionEnter(const Collision& c) override {
    if (c.tag != "Ring" || hit) return;
    hit = true;
    auto* rb = GetComponent<Rigidbody>();
    wasKinematic = rb->movesKinematically();
    Tweens::Kill(&transform());
    velocityAtContact = rb->velocity();
    rb->AddForce({0, 50, 0});
  }
};

TEST_F(ContactsTest, TweenedBallTouchingStaticRimIsReportedAndTurnsDynamic) {
  MakeRing({0, 0, 0}, 0.5f, 16, 0.08f);
  GameObject& ball = MakeBall({0.5f, 1.5f, -3}, 0.2f);
  auto& hook = ball.AddComponent<KillTweenOnRim>();
  auto* rb = ball.GetComponent<Rigidbody>();
  // Straight at the rim piece on +x, 1.5 m/s down and 3 m/s forward.
  DOMove(ball.transform(), {0.5f, 0, 0}, 1.0f).SetEase(Ease::Linear);
  for (int i = 0; i < 60 && !hook.hit; ++i) runtime.Step(1.0 / 60.0);
  ASSERT_TRUE(hook.hit);
  EXPECT_TRUE(hook.wasKinematic);
  ExpectNear(hook.velocityAtContact, {0, -1.5f, 3}, 1e-3f);
  EXPECT_FALSE(rb->movesKinematically());
  const Vector3 before = rb->velocity();
  runtime.Step(1.0 / 60.0);
  runtime.Step(1.0 / 60.0);
  // It moves on its own now, no longer along the tween's line.
  EXPECT_NE(rb->velocity(), before);
}

// Where the ball is when its first touch of a thin solid is reported.
class FirstTouch final : public Component {
 public:
  bool hit = false;
  Vector3 at;
  void OnCollisionEnter(const Collision&) override {
    if (hit) return;
    hit = true;
    at = transform().position();
    Tweens::Kill(&transform());
  }
};

// A ball at 15 m/s moves 0.3 m in a step, more than a thin rod is thick and than a thin pin's
// reach: in one step it would be seen deep inside the pin, or not at all. Tweened or falling
// freely, its touch is seen within a small part of the pin's size of where the surfaces meet,
// and the hook sees the ball there, not where its tween will be at the end of the frame.
TEST_F(ContactsTest, AFastBallTouchesAThinSolidWhereTheSurfacesMeet) {
  struct Row {
    const char* label;
    bool tweened;
    float aside;  // the ball's path passes this far beside the pin's centre
  };
  const Row rows[] = {{"tweened, head on", true, 0}, {"tweened, glancing", true, 0.2f},
                      {"falling, head on", false, 0}, {"falling, glancing", false, 0.2f}};
  constexpr float kPin = 0.05f, kBall = 0.2f;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    GameObject& pin = GameObject::Create("Pin");
    pin.tag = "Ring";
    pin.AddComponent<SphereCollider>().radius = kPin;
    GameObject& ball = MakeBall({row.aside, 3, 0}, kBall);
    auto& touch = ball.AddComponent<FirstTouch>();
    auto* rb = ball.GetComponent<Rigidbody>();
    if (row.tweened) {
      DOMove(ball.transform(), {row.aside, -3, 0}, 0.4f).SetEase(Ease::Linear);
    } else {
      rb->SetUseGravity(false);
      rb->SetVelocity({0, -15, 0});
    }
    for (int i = 0; i < 60 && !touch.hit; ++i) runtime.Step(1.0 / 60.0);
    ASSERT_TRUE(touch.hit) << "the ball went through the pin";
    const float gap = touch.at.Magnitude() - (kPin + kBall);
    EXPECT_LT(std::fabs(gap), kPin) << "centre " << touch.at.y;
    EXPECT_GT(touch.at.y, 0) << "seen above the pin, where it came from";
    Destroy(ball);
    Destroy(pin);
    runtime.Step(1.0 / 60.0);
  }
}

// Hooks that destroy or hide objects mid-report.
class DestroyOnContact final : public Component {
 public:
  enum class What { DestroySelf, DestroyOther, HideSelf, HideOther };
  What what = What::DestroySelf;
  int* calls = nullptr;  // outlives the component
  void OnCollisionEnter(const Collision& c) override {
    ++*calls;
    switch (what) {
      case What::DestroySelf: Destroy(&gameObject()); break;
      case What::DestroyOther: Destroy(c.gameObject.get()); break;
      case What::HideSelf: gameObject().SetActive(false); break;
      case What::HideOther: c.gameObject->SetActive(false); break;
    }
  }
};

TEST_F(ContactsTest, DestroyingOrHidingInsideTheHookIsSafe) {
  using What = DestroyOnContact::What;
  for (const What what : {What::DestroySelf, What::DestroyOther, What::HideSelf, What::HideOther}) {
    SCOPED_TRACE(static_cast<int>(what));
    Runtime local;
    GameObject& floor = MakeFloor();
    auto& floorLog = floor.AddComponent<ContactRecorder>();
    // Two balls landing in the same step on the same floor.
    GameObject& a = MakeBall({-1, 0.5f, 0}, 0.25f, 0, "A");
    GameObject& b = MakeBall({1, 0.5f, 0}, 0.25f, 0, "B");
    int calls = 0;
    auto& hookA = a.AddComponent<DestroyOnContact>();
    hookA.what = what;
    hookA.calls = &calls;
    auto& logB = b.AddComponent<ContactRecorder>();
    Ref<GameObject> refA(a);
    constexpr int kObjectsBefore = 3;  // floor, A, B
    for (int i = 0; i < 60; ++i) local.Step(kStep);
    EXPECT_GE(calls, 1);
    if (what == What::DestroySelf) {
      EXPECT_FALSE(refA);
      EXPECT_EQ(PhysicsWorld::Get().objectCount(), kObjectsBefore - 1);
      EXPECT_EQ(floorLog.Count("CollisionEnter", "A"), 1);
      EXPECT_EQ(floorLog.Count("CollisionExit", "A"), 1);  // the floor learns it left
    }
    if (what == What::HideSelf) {
      EXPECT_FALSE(a.activeSelf());
      EXPECT_EQ(PhysicsWorld::Get().objectCount(), kObjectsBefore - 1);
      EXPECT_EQ(calls, 1);
    }
    if (what == What::DestroyOther || what == What::HideOther) {
      // The floor is gone: B, which landed with A, falls on for ever.
      EXPECT_LT(b.transform().position().y, -1.0f);
    } else {
      EXPECT_EQ(logB.Count("CollisionEnter", "Floor"), 1);
      EXPECT_NEAR(b.transform().position().y, 0.25f, 0.01f);
    }
  }
}

TEST_F(ContactsTest, DisabledColliderLeavesAtOnceAndComesBack) {
  MakeFloor();
  GameObject& ball = MakeBall({0, 0.25f, 0});
  auto* sphere = ball.GetComponent<SphereCollider>();
  Steps(10);
  EXPECT_NEAR(ball.transform().position().y, 0.25f, 0.01f);
  PhysicsWorld& world = PhysicsWorld::Get();
  const int count = world.objectCount();
  sphere->SetEnabled(false);
  EXPECT_EQ(world.contactCount(), 1);  // reported as ended at the next step
  Steps(1);
  EXPECT_EQ(world.contactCount(), 0);
  EXPECT_EQ(world.objectCount(), count);  // the body stays, with no shape
  Steps(20);
  EXPECT_LT(ball.transform().position().y, 0.0f);
  ball.SetActive(false);
  EXPECT_EQ(world.objectCount(), count - 1);
  sphere->SetEnabled(true);
  ball.transform().SetPosition({0, 1, 0});
  ball.SetActive(true);
  Steps(100);
  EXPECT_NEAR(ball.transform().position().y, 0.25f, 0.01f);
}

TEST(PhysicMaterialTest, CombineModes) {
  using M = PhysicMaterialCombine;
  struct Row {
    M a, b;
    float expected;
  };
  for (const Row row : {Row{M::Average, M::Average, 0.5f}, Row{M::Minimum, M::Average, 0.2f},
                        Row{M::Average, M::Multiply, 0.16f}, Row{M::Maximum, M::Minimum, 0.8f},
                        Row{M::Multiply, M::Maximum, 0.8f}}) {
    EXPECT_FLOAT_EQ(PhysicMaterial::Combine(0.2f, row.a, 0.8f, row.b), row.expected);
  }
}

TEST_F(ContactsTest, MaximumBounceCombineBouncesOffADeadFloor) {
  MakeFloor(0);
  GameObject& ball = MakeBall({0, 2.25f, 0}, 0.25f, 0.8f);
  ball.GetComponent<SphereCollider>()->material.bounceCombine = PhysicMaterialCombine::Maximum;
  auto* rb = ball.GetComponent<Rigidbody>();
  float apex = 0;
  bool bounced = false;
  for (int i = 0; i < 300; ++i) {
    runtime.Step(kStep);
    bounced = bounced || rb->velocity().y > 0;
    if (bounced) apex = std::max(apex, ball.transform().position().y - 0.25f);
  }
  EXPECT_NEAR(apex, 0.64f * 2.0f, 0.15f);
}

}  // namespace
}  // namespace engine::physics_test
