// SPDX-License-Identifier: MIT
// NetCloth: the hoop's net as a spring mesh of knots hanging from the rim,
// pushed aside by the balls given to it, and drawn as thin cords.
#pragma once

#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/physics/collider.h"
#include "engine/render/world_renderer.h"

namespace kelvora {

// A capsule between two spheres the cloth keeps out of (one sphere when both are the same).
struct ClothSphereColliderPair {
  engine::Ref<engine::SphereCollider> first;
  engine::Ref<engine::SphereCollider> second;
};

class NetCloth final : public engine::WorldRenderer {
 public:
  // Shape in the object's local space: the top ring is pinned to the rim.
  float topRadius = 0.8f;
  float bottomRadius = 0.5f;
  float length = 0.9f;
  int columns = 14;  // knots per ring, ≥ 3
  int rows = 6;      // rings of knots below the rim, ≥ 1
  // Simulation: world units per second², per-step velocity kept, solver passes.
  engine::Vector3 gravity{0, -9.81f, 0};
  float damping = 0.96f;
  int iterations = 6;
  // Cord look.
  engine::Color color = engine::Color(0.95f, 0.96f, 1.0f, 0.9f);
  float cordWidth = 0.022f;  // world units

  std::vector<ClothSphereColliderPair> sphereColliders;

  void Awake() override;
  void LateUpdate() override;
  void Draw(engine::WorldDrawList& list) const override;

  // Advances the mesh by `dt` seconds (LateUpdate does this with the frame time).
  void Simulate(float dt);
  // World positions of the knots, ring by ring from the rim down.
  const std::vector<engine::Vector3>& knots() const { return positions_; }
  int knotIndex(int row, int column) const { return row * columns + ((column % columns) + columns) % columns; }

 private:
  struct Link {
    int a, b;
    float rest;
  };
  void Build();
  engine::Vector3 RestPosition(int row, int column) const;  // local
  void PushOutOfSphere(engine::Vector3& p, engine::Vector3 centre, float radius) const;

  std::vector<engine::Vector3> positions_, previous_;
  std::vector<Link> links_;
  float restScale_ = 1;   // the object's scale when the rest lengths were taken
  float accumulator_ = 0;  // seconds not yet simulated
  bool built_ = false;
};

}  // namespace kelvora
