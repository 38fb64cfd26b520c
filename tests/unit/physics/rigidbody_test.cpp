// SPDX-License-Identifier: MIT
// Rigidbody behaviour on a headless runtime: the velocity a tween gives a
// kinematic ball and keeps when it turns dynamic, force modes, constraints,
// gravity and drag, and fixed-step determinism.
#include <gtest/gtest.h>

#include <vector>

#include "engine/tween/shortcuts.h"
#include "engine/tween/tweens.h"
#include "unit/physics/physics_fixture.h"

namespace engine::physics_test {
namespace {

using RigidbodyTest = PhysicsFixture;
// Each test builds a ball with the fixture's builders, gives it a tween, a force or a setting,
// steps a runtime by a fixed time and compares velocity or pose with values worked out by hand.
// Tween-driven parts step by kFrame, pure physics parts mostly by 0.02 s. Tests that loop over
// rows create a local runtime per row, so bodies and tweens of one row cannot reach the next. The
// last part records a busy scene twice and demands equal positions.
constexpr double kFrame = 1.0 / 60.0;

// The ball's flight: a jump of one arc, linear ease, as the game launches it.
TEST_F(RigidbodyTest, TweenedBallKeepsTheTweensVelocityWhenTheTweensAreKilled) {
  struct Row {
    const char* label;
    bool jump;
    int frames;  // frames of flight before the kill
  };
  const Vector3 from{-2, -3.5f, 11};
  const Vector3 to{1, -2.5f, -0.1f};
  constexpr float kDuration = 1.7f;
  constexpr float kPower = 5.5f;
  for (const Row row : {Row{"move early", false, 7}, Row{"move late", false, 80}, Row{"jump rising", true, 20},
                        Row{"jump top", true, 51}, Row{"jump falling", true, 95}}) {
    SCOPED_TRACE(row.label);
    // MakeBall is not told which runtime to use, so this one must exist before the call for
    // local.Step to drive the ball.
    Runtime local;
    GameObject& ball = MakeBall(from);
    auto* rb = ball.GetComponent<Rigidbody>();
    if (row.jump) {
      DOJump(ball.transform(), to, kPower, 1, kDuration).SetEase(Ease::Linear);
    } else {
      DOMove(ball.transform(), to, kDuration).SetEase(Ease::Linear);
    }
    // The flight lasts 1.7 s, or 102 frames, so even the row with 95 frames is cut off before the
    // tween ends, and 51 frames is the top of the arc.
    for (int i = 0; i < row.frames; ++i) local.Step(kFrame);
    EXPECT_TRUE(rb->movesKinematically());

    // The last frame moved the tween from (frames − 1) to frames; over a
    // parabola the mean velocity of that span is exactly its midpoint's.
    const float mid = static_cast<float>((row.frames - 0.5) * kFrame) / kDuration;
    Vector3 expected = (to - from) / kDuration;
    // The arc adds 4·kPower·u·(1 − u) to y, whose slope over time is 4·kPower·(1 − 2u) /
    // kDuration. At 20 frames mid is 19.5 / 102 = 0.191, so the jump gives about 7.99 and the
    // straight part 1 / 1.7 = 0.59, together 8.58 upwards.
    if (row.jump) expected.y += kPower * 4 * (1 - 2 * mid) / kDuration;
    ExpectNear(rb->velocity(), expected, 2e-3f);

    // No step runs between the kill and the next two checks, so the body must turn dynamic within
    // the call and hold its velocity unchanged.
    Tweens::Kill(&ball.transform());
    EXPECT_FALSE(rb->movesKinematically());
    ExpectNear(rb->velocity(), expected, 2e-3f);
    // Now it flies on its own under gravity from that velocity.
    const Vector3 start = ball.transform().position();
    for (int i = 0; i < 5; ++i) local.Step(0.02);
    const float t = 5 * 0.02f;
    ExpectNear(rb->velocity(), expected + Vector3{0, -9.81f * t, 0}, 2e-3f);
    // Gravity acts on y alone, so x and z cover velocity times 0.1 s.
    EXPECT_NEAR(ball.transform().position().x, start.x + expected.x * t, 2e-3f);
    EXPECT_NEAR(ball.transform().position().z, start.z + expected.z * t, 2e-3f);
  }
}

// A body kinematic by its flag, moved by code in Update.
class Slide final : public Component {
 public:
  Vector3 perSecond;
  // Only the transform is written, never the body's velocity, so the velocity the test reads has
  // to come from how far the transform moved in a step.
  void Update() override { transform().localPosition += perSecond * Time::deltaTime(); }
};

TEST_F(RigidbodyTest, KinematicFlagFollowsTheTransformAndSwitchingKeepsVelocity) {
  GameObject& ball = MakeBall({0, 5, 0});
  auto* rb = ball.GetComponent<Rigidbody>();
  rb->SetIsKinematic(true);
  auto& slide = ball.AddComponent<Slide>();
  slide.perSecond = {2, 0, -1};
  for (int i = 0; i < 30; ++i) runtime.Step(kFrame);
  EXPECT_NEAR(ball.transform().position().y, 5.0f, 1e-6f);  // no gravity while kinematic
  ExpectNear(rb->velocity(), {2, 0, -1}, 1e-3f);

  // The slide has to stop first; left enabled, it would go on moving the transform and hide
  // whether the body carries its own velocity.
  slide.SetEnabled(false);
  rb->SetIsKinematic(false);
  ExpectNear(rb->velocity(), {2, 0, -1}, 1e-3f);
  const Vector3 start = ball.transform().position();
  for (int i = 0; i < 10; ++i) runtime.Step(0.02);
  EXPECT_NEAR(ball.transform().position().x, start.x + 2 * 0.2f, 1e-3f);
  // Free fall over 0.2 s is about 0.5 · 9.81 · 0.04 = 0.196, well past the 0.1 asked for.
  EXPECT_LT(ball.transform().position().y, 5.0f - 0.1f);

  // Standing still while kinematic: no velocity to carry over.
  rb->SetIsKinematic(true);
  // Slide is still disabled, so the transform rests and the measured velocity replaces the fall
  // speed of about 2.
  for (int i = 0; i < 3; ++i) runtime.Step(kFrame);
  ExpectNear(rb->velocity(), {}, 1e-6f);
}

TEST_F(RigidbodyTest, ForceModesChangeVelocityByTheirRule) {
  struct Row {
    ForceMode mode;
    Vector3 input;
    // Force gives input / mass · step = 10 / 2 · 0.02 = 0.1, Acceleration leaves out the mass
    // (0.2), Impulse leaves out the step (5), and VelocityChange leaves out both (10).
    Vector3 expectedDeltaV;  // mass 2, step 0.02
  };
  for (const Row row : {Row{ForceMode::Force, {10, 0, -4}, {0.1f, 0, -0.04f}},
                        Row{ForceMode::Acceleration, {10, 0, -4}, {0.2f, 0, -0.08f}},
                        Row{ForceMode::Impulse, {10, 0, -4}, {5, 0, -2}},
                        Row{ForceMode::VelocityChange, {10, 0, -4}, {10, 0, -4}}}) {
    SCOPED_TRACE(static_cast<int>(row.mode));
    Runtime local;
    GameObject& ball = MakeBall({0, 10, 0});
    auto* rb = ball.GetComponent<Rigidbody>();
    rb->SetMass(2);
    // Gravity would add about −0.196 to y in each step and drown the expected values.
    rb->SetUseGravity(false);
    rb->SetAngularDrag(0);
    local.Step(0.02);
    // Repeating the push shows that a force is used up by one step: if it stayed queued, the
    // second step would end at three times the change instead of two.
    for (int step = 1; step <= 3; ++step) {
      rb->AddForce(row.input, row.mode);
      ExpectNear(rb->velocity(), row.expectedDeltaV * static_cast<float>(step - 1), 1e-5f);  // not before the step
      local.Step(0.02);
      ExpectNear(rb->velocity(), row.expectedDeltaV * static_cast<float>(step), 1e-4f);
    }
  }
}

TEST_F(RigidbodyTest, ForceOnAKinematicBodyIsIgnored) {
  GameObject& ball = MakeBall({0, 0, 0});
  auto* rb = ball.GetComponent<Rigidbody>();
  rb->SetIsKinematic(true);
  rb->AddForce({100, 0, 0}, ForceMode::Impulse);
  // This step runs while the body is still kinematic and the next one after it turns dynamic, so
  // an impulse merely held back would show up there.
  runtime.Step(0.02);
  rb->SetIsKinematic(false);
  rb->SetUseGravity(false);
  runtime.Step(0.02);
  ExpectNear(rb->velocity(), {}, 1e-6f);
  EXPECT_EQ(ball.transform().position(), Vector3::zero());
}

TEST_F(RigidbodyTest, ConstraintsFreezeAxesAndClearingThemFrees) {
  // The floor lies far below the ball, so no contact takes part in the result.
  MakeFloor(0, -100);
  GameObject& ball = MakeBall({0, 0, 0});
  auto* rb = ball.GetComponent<Rigidbody>();
  rb->SetConstraints(RigidbodyConstraints::FreezePositionX | RigidbodyConstraints::FreezePositionY |
                     RigidbodyConstraints::FreezeRotation);
  // The x and y parts point along frozen axes and must vanish, while z runs free: 2 · 0.2 s = 0.4.
  rb->SetVelocity({3, 3, 2});
  rb->AddTorque({0, 0, 5}, ForceMode::VelocityChange);
  Steps(10);
  EXPECT_EQ(ball.transform().position().x, 0.0f);
  EXPECT_EQ(ball.transform().position().y, 0.0f);  // gravity does not move it either
  EXPECT_NEAR(ball.transform().position().z, 2 * 0.2f, 1e-4f);
  EXPECT_EQ(ball.transform().rotation(), Quaternion::identity());
  ExpectNear(rb->velocity(), {0, 0, 2}, 1e-5f);

  rb->SetConstraints(RigidbodyConstraints::None);
  // The earlier 3 on x was dropped, not stored, so this push alone counts: 1 · 0.2 s = 0.2.
  rb->AddForce({1, 0, 0}, ForceMode::VelocityChange);
  rb->AddTorque({0, 0, 5}, ForceMode::VelocityChange);
  Steps(10);
  EXPECT_NEAR(ball.transform().position().x, 0.2f, 1e-3f);
  EXPECT_LT(ball.transform().position().y, -0.1f);
  // A spin of 5 rad/s for 0.2 s is about 57 degrees; the bound of 30 leaves room for angular drag.
  EXPECT_GT(Quaternion::Angle(ball.transform().rotation(), Quaternion::identity()), 30.0f);
}

TEST_F(RigidbodyTest, DragSlowsAndGravityIsSettable) {
  GameObject& ball = MakeBall({0, 0, 0});
  auto* rb = ball.GetComponent<Rigidbody>();
  PhysicsWorld::Get().SetGravity({0, 0, 0});
  rb->SetVelocity({10, 0, 0});
  rb->SetDrag(5);
  Steps(10);
  // v /= 1 + drag·dt per step.
  EXPECT_NEAR(rb->velocity().x, 10 * std::pow(1 / (1 + 5 * 0.02f), 10.0f), 1e-3f);
  // Drag goes off before gravity comes on, so five steps add exactly 20 · 0.1 = 2 downwards.
  rb->SetDrag(0);
  PhysicsWorld::Get().SetGravity({0, -20, 0});
  const float vy = rb->velocity().y;
  Steps(5);
  EXPECT_NEAR(rb->velocity().y, vy - 20 * 0.1f, 1e-3f);
  rb->SetUseGravity(false);
  Steps(5);
  // Switching gravity off stops further gain but keeps the speed already reached.
  EXPECT_NEAR(rb->velocity().y, vy - 20 * 0.1f, 1e-3f);
}

TEST_F(RigidbodyTest, BadMassIsRaisedWithAWarning) {
  GameObject& ball = MakeBall({0, 0, 0});
  auto* rb = ball.GetComponent<Rigidbody>();
  rb->SetMass(0);
  EXPECT_FLOAT_EQ(rb->mass(), 1e-4f);
  // NaN fails every ordered comparison, so a plain "less than the minimum" test would let it
  // through; the mass must end at the minimum here too.
  rb->SetMass(std::nanf(""));
  EXPECT_FLOAT_EQ(rb->mass(), 1e-4f);
  rb->SetVelocity({std::nanf(""), 0, 0});
  EXPECT_EQ(rb->velocity(), Vector3::zero());
}

// A scene with everything moving: balls on jump tweens towards a ring, rim
// contacts turning them dynamic, a floor, and spin.
std::vector<Vector3> RunScene() {
  Runtime local;
  std::vector<Vector3> trace;
  {
    GameObject& floor = GameObject::Create("Floor");
    floor.transform().localPosition = {0, -3.5f, 0};
    floor.AddComponent<BoxCollider>().size = {20, 1, 30};
    GameObject& ring = GameObject::Create("Ring");
    ring.transform().localPosition = {0, -2.5f, 0};
    for (int i = 0; i < 12; ++i) {
      const float a = 2 * kPi * static_cast<float>(i) / 12;
      GameObject& piece = GameObject::Create("Rim", &ring.transform());
      piece.tag = "Ring";
      // Neighbouring spheres sit about 0.23 apart, so a ball of radius 0.25 cannot slip between
      // them.
      piece.transform().localPosition = {0.45f * std::cos(a), 0, 0.45f * std::sin(a)};
      piece.AddComponent<SphereCollider>().radius = 0.06f;
    }
    std::vector<GameObject*> balls;
    for (int i = 0; i < 6; ++i) {
      GameObject& ball = GameObject::Create("Ball");
      ball.transform().localPosition = {static_cast<float>(i - 3) * 0.3f, -3.0f, 11};
      ball.AddComponent<SphereCollider>().radius = 0.25f;
      ball.GetComponent<SphereCollider>()->material.bounciness = 0.5f;
      ball.AddComponent<Rigidbody>();
      struct OnRim final : Component {
        void OnCollisionEnter(const Collision& c) override {
          if (c.tag == "Ring") {
            // The kill must come before the force: the tween keeps the body kinematic, and a
            // kinematic body ignores forces.
            Tweens::Kill(&transform());
            GetComponent<Rigidbody>()->AddForce({0, 50, 0});
          }
        }
      };
      ball.AddComponent<OnRim>();
      // Landing points run from x = 0, the ring's centre, to x = 0.5, just beyond its radius of
      // 0.45, so the balls meet the rim differently.
      DOJump(ball.transform(), {0.1f * static_cast<float>(i), -2.5f, 0}, 5.5f, 1, 1.7f).SetEase(Ease::Linear);
      balls.push_back(&ball);
    }
    // 240 frames are 4 s, which leaves 2.3 s after the jumps would have ended.
    for (int frame = 0; frame < 240; ++frame) {
      local.Step(kFrame);
      for (GameObject* b : balls) trace.push_back(b->transform().position());
    }
  }
  return trace;
}

TEST(PhysicsDeterminismTest, TwoIdenticalRunsGiveIdenticalPositions) {
  const std::vector<Vector3> first = RunScene();
  const std::vector<Vector3> second = RunScene();
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    // Equality is exact on purpose, with no tolerance. Six balls are stored per frame, so sample i
    // is ball i % 6 in frame i / 6.
    ASSERT_EQ(first[i], second[i]) << "sample " << i;
  }
  // The run did something worth comparing: balls came off their tweens.
  EXPECT_NE(first[first.size() - 1], first[first.size() - 7]);
}

}  // namespace
}  // namespace engine::physics_test
