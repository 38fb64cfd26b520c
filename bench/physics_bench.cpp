// SPDX-License-Identifier: MIT
// One whole frame of the rhythm game's physics load: 20 balls in flight
// (jump tweens, turning dynamic on the rim) near a ring of rim colliders
// with a score trigger, a miss zone and a floor, stepped at 50 fixed steps
// per second of frames. Reports the median frame time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/runtime.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"
#include "engine/tween/shortcuts.h"
#include "engine/tween/tweens.h"

namespace {

using namespace engine;

// A ball relaunched as soon as it lands, so the flight never ends.
class BenchBall final : public Component {
 public:
  int lane = 0;
  void Launch() {
    Tweens::Kill(&transform());
    auto* rb = GetComponent<Rigidbody>();
    rb->SetVelocity({});
    rb->SetAngularVelocity({});
    transform().SetPosition({static_cast<float>(lane % 5 - 2), -3.5f, 11});
    DOJump(transform(), {static_cast<float>(lane % 3 - 1) * 0.3f, -2.5f, -0.1f}, 5.5f, 1, 1.7f)
        .SetEase(Ease::Linear);
  }
  void OnCollisionEnter(const Collision& c) override {
    if (c.tag == "Ring") {
      Tweens::Kill(&transform());
      GetComponent<Rigidbody>()->AddForce({0, 50, 0});
    } else if (c.tag == "Plane") {
      Launch();
    }
  }
  void OnTriggerEnter(const TriggerContact& c) override {
    if (c.name == "CheckGameOver") Launch();
  }
};

void BuildScene(std::vector<BenchBall*>& balls) {
  GameObject& floor = GameObject::Create("Floor");
  floor.tag = "Plane";
  floor.transform().localPosition = {0, -4.5f, 5};
  floor.AddComponent<BoxCollider>().size = {10, 1, 20};

  GameObject& holder = GameObject::Create("RingHolder");
  holder.transform().localPosition = {0, -2.5f, 0};
  GameObject& ring = GameObject::Create("Ring", &holder.transform());
  constexpr int kPieces = 16;
  for (int i = 0; i < kPieces; ++i) {
    const float a = 2 * kPi * static_cast<float>(i) / kPieces;
    GameObject& piece = GameObject::Create("Rim", &ring.transform());
    piece.tag = "Ring";
    piece.transform().localPosition = {0.45f * std::cos(a), 0, 0.45f * std::sin(a)};
    piece.AddComponent<SphereCollider>().radius = 0.05f;
  }
  GameObject& point = GameObject::Create("RingPoint", &ring.transform());
  point.tag = "RingPoint";
  point.transform().localPosition = {0, -0.1f, 0};
  auto& trigger = point.AddComponent<BoxCollider>();
  trigger.isTrigger = true;
  trigger.size = {0.5f, 0.05f, 0.5f};

  GameObject& miss = GameObject::Create("CheckGameOver");
  miss.transform().localPosition = {0, -3.5f, -1};
  auto& zone = miss.AddComponent<BoxCollider>();
  zone.isTrigger = true;
  zone.size = {8, 0.5f, 1};

  for (int i = 0; i < 20; ++i) {
    GameObject& ball = GameObject::Create("Ball");
    ball.tag = "Ball";
    auto& sphere = ball.AddComponent<SphereCollider>();
    sphere.radius = 0.2f;
    sphere.material.bounciness = 0.6f;
    ball.AddComponent<Rigidbody>();
    auto& b = ball.AddComponent<BenchBall>();
    b.lane = i;
    balls.push_back(&b);
  }
}

void BM_PhysicsFrame20Balls(benchmark::State& state) {
  Runtime runtime;
  std::vector<BenchBall*> balls;
  BuildScene(balls);
  // Stagger the launches over one flight, as beats do.
  for (std::size_t i = 0; i < balls.size(); ++i) {
    balls[i]->Launch();
    runtime.Step(1.7 / 20);
  }
  runtime.StepFrames(120);
  for (auto _ : state) runtime.Step(0.02);  // one frame holding one fixed step
  state.counters["objects"] = PhysicsWorld::Get().objectCount();
  state.counters["contacts"] = PhysicsWorld::Get().contactCount();
}
BENCHMARK(BM_PhysicsFrame20Balls)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
