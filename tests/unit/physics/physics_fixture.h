// SPDX-License-Identifier: MIT
// Shared pieces of the physics tests: a headless runtime stepped by fixed
// steps, a recorder of contact hooks, and builders for a floor, balls and a
// ring of rim colliders.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/runtime.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"

namespace engine::physics_test {

struct ContactEvent {
  std::string hook;  // "CollisionEnter", "TriggerExit", ...
  std::string tag, name;
  Vector3 normal, relativeVelocity;
};

// Writes down every contact hook its object receives.
class ContactRecorder final : public Component {
 public:
  std::vector<ContactEvent> events;
  int Count(const std::string& hook, const std::string& name = "") const {
    int n = 0;
    for (const auto& e : events) n += e.hook == hook && (name.empty() || e.name == name);
    return n;
  }
  const ContactEvent* First(const std::string& hook) const {
    for (const auto& e : events) {
      if (e.hook == hook) return &e;
    }
    return nullptr;
  }
  void OnCollisionEnter(const Collision& c) override { Add("CollisionEnter", c); }
  void OnCollisionStay(const Collision& c) override { Add("CollisionStay", c); }
  void OnCollisionExit(const Collision& c) override { Add("CollisionExit", c); }
  void OnTriggerEnter(const TriggerContact& c) override { events.push_back({"TriggerEnter", c.tag, c.name, {}, {}}); }
  void OnTriggerStay(const TriggerContact& c) override { events.push_back({"TriggerStay", c.tag, c.name, {}, {}}); }
  void OnTriggerExit(const TriggerContact& c) override { events.push_back({"TriggerExit", c.tag, c.name, {}, {}}); }

 private:
  void Add(const char* hook, const Collision& c) { events.push_back({hook, c.tag, c.name, c.normal, c.relativeVelocity}); }
};

class PhysicsFixture : public ::testing::Test {
 protected:
  static constexpr double kStep = 0.02;

  // The floor's top face lies at y = top.
  GameObject& MakeFloor(float bounciness = 0, float top = 0) {
    GameObject& floor = GameObject::Create("Floor");
    floor.tag = "Plane";
    floor.transform().localPosition = {0, top - 0.5f, 0};
    auto& box = floor.AddComponent<BoxCollider>();
    box.size = {40, 1, 40};
    box.material.bounciness = bounciness;
    return floor;
  }

  GameObject& MakeBall(Vector3 at, float radius = 0.25f, float bounciness = 0, const char* name = "Ball") {
    GameObject& ball = GameObject::Create(name);
    ball.tag = "Ball";
    ball.transform().localPosition = at;
    auto& sphere = ball.AddComponent<SphereCollider>();
    sphere.radius = radius;
    sphere.material.bounciness = bounciness;
    ball.AddComponent<Rigidbody>();
    return ball;
  }

  // `pieces` small boxes tagged "Ring" on a circle of `radius` in the xz plane,
  // children of one object, with a "RingPoint" trigger inside the circle.
  GameObject& MakeRing(Vector3 at, float radius, int pieces, float thickness) {
    GameObject& ring = GameObject::Create("Ring");
    ring.transform().localPosition = at;
    for (int i = 0; i < pieces; ++i) {
      const float angle = 2 * kPi * static_cast<float>(i) / static_cast<float>(pieces);
      GameObject& piece = GameObject::Create("Rim" + std::to_string(i), &ring.transform());
      piece.tag = "Ring";
      piece.transform().localPosition = {radius * std::cos(angle), 0, radius * std::sin(angle)};
      piece.transform().localRotation = Quaternion::Euler(0, -angle * kRad2Deg, 0);
      auto& box = piece.AddComponent<BoxCollider>();
      // Long enough to close the circle, thin across.
      box.size = {thickness, thickness, 2 * kPi * radius / static_cast<float>(pieces) * 1.1f};
    }
    GameObject& point = GameObject::Create("RingPoint", &ring.transform());
    point.tag = "RingPoint";
    point.transform().localPosition = {0, -0.1f, 0};
    auto& trigger = point.AddComponent<BoxCollider>();
    trigger.isTrigger = true;
    trigger.size = {radius, 0.05f, radius};
    return ring;
  }

  void Steps(int n) {
    for (int i = 0; i < n; ++i) runtime.Step(kStep);
  }

  Runtime runtime;
};

inline void ExpectNear(Vector3 actual, Vector3 expected, float eps) {
  EXPECT_NEAR(actual.x, expected.x, eps);
  EXPECT_NEAR(actual.y, expected.y, eps);
  EXPECT_NEAR(actual.z, expected.z, eps);
}

}  // namespace engine::physics_test
