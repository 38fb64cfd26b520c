// SPDX-License-Identifier: MIT
// Colliders: the shapes of physics objects. A collider on an object with a
// Rigidbody (or under one, with no Rigidbody of its own in between) moves with
// that body; several such colliders make one compound body. A collider with
// no Rigidbody above it is static, and follows its transform when code moves it.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/physics/physics_types.h"

namespace engine {

class Rigidbody;
namespace detail {
class PhysicsWorldImpl;
}

// Local description of a collider's shape, before its transform's scale.
struct ColliderShape {
  enum class Kind { Sphere, Box, Capsule };
  Kind kind = Kind::Sphere;
  Vector3 center;
  float radius = 0;
  Vector3 size;       // boxes
  float height = 0;   // capsules: end to end, caps included
  int direction = 1;  // capsules: 0 = x, 1 = y, 2 = z
  bool operator==(const ColliderShape&) const = default;
};

class Collider : public Component {
 public:
  ~Collider() override;

  // Reports overlaps (OnTrigger…) instead of colliding. May change at any time.
  bool isTrigger = false;
  // Offset of the shape from the transform's origin, in local units.
  Vector3 center;
  PhysicMaterial material;

  // The Rigidbody this collider moves with, or null for a static collider.
  Rigidbody* attachedRigidbody() const;
  virtual ColliderShape shape() const = 0;

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class detail::PhysicsWorldImpl;
  bool registered_ = false;
};

class SphereCollider final : public Collider {
 public:
  float radius = 0.5f;
  ColliderShape shape() const override;
};

class BoxCollider final : public Collider {
 public:
  Vector3 size = Vector3::one();
  ColliderShape shape() const override;
};

class CapsuleCollider final : public Collider {
 public:
  float radius = 0.5f;
  float height = 2.0f;
  int direction = 1;  // 0 = x, 1 = y, 2 = z
  ColliderShape shape() const override;
};

}  // namespace engine
