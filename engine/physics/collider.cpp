// SPDX-License-Identifier: MIT
// Colliders joining and leaving the physics world, their shapes, and how two
// materials combine.
#include "engine/physics/collider.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"

namespace engine {

float PhysicMaterial::Combine(float a, PhysicMaterialCombine modeA, float b, PhysicMaterialCombine modeB) {
  // The enum's numeric order doubles as priority, so std::max picks the later-listed mode
  // whichever side asks for it. A friction of 0.6 with Average against 0.2 with Minimum resolves
  // to Minimum and gives 0.2.
  switch (std::max(modeA, modeB)) {
    case PhysicMaterialCombine::Average: return (a + b) * 0.5f;
    case PhysicMaterialCombine::Minimum: return std::min(a, b);
    case PhysicMaterialCombine::Multiply: return a * b;
    case PhysicMaterialCombine::Maximum: return std::max(a, b);
  }
  return (a + b) * 0.5f;
}

Collider::~Collider() {
  // Still set only if neither OnDisable nor the world's shutdown has taken the collider out. Find
  // is used instead of Get so that a dying collider does not create a world.
  if (registered_) {
    if (PhysicsWorld* world = PhysicsWorld::Find()) world->Unregister(*this);
  }
}

Rigidbody* Collider::attachedRigidbody() const {
  // The walk starts at the collider's own object and passes over disabled bodies, so the nearest
  // active Rigidbody wins.
  for (const Transform* t = &transform(); t; t = t->parent()) {
    if (auto* rb = t->gameObject().GetComponent<Rigidbody>(); rb && rb->isActiveAndEnabled()) return rb;
  }
  return nullptr;
}

void Collider::OnEnable() { PhysicsWorld::Get().Register(*this); }

void Collider::OnDisable() {
  // A world that has shut down has already cleared the flag.
  if (!registered_) return;
  if (PhysicsWorld* world = PhysicsWorld::Find()) world->Unregister(*this);
}

ColliderShape SphereCollider::shape() const {
  ColliderShape s;
  s.kind = ColliderShape::Kind::Sphere;
  s.center = center;
  s.radius = radius;
  return s;
}

ColliderShape BoxCollider::shape() const {
  ColliderShape s;
  s.kind = ColliderShape::Kind::Box;
  s.center = center;
  s.size = size;
  return s;
}

ColliderShape CapsuleCollider::shape() const {
  ColliderShape s;
  s.kind = ColliderShape::Kind::Capsule;
  s.center = center;
  s.radius = radius;
  s.height = height;
  s.direction = direction;
  return s;
}

}  // namespace engine
