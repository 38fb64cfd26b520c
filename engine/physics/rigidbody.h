// SPDX-License-Identifier: MIT
// Rigidbody: puts its object (and the colliders on it and under it) under
// the physics simulation: mass, velocity, gravity, drag, forces, constraints.
//
// A body is dynamic unless isKinematic is set or its transform is being
// tweened: then it follows its transform, and its velocity is the one that
// movement gives it. When it becomes dynamic again (kinematic switched off, or
// its tweens killed) it carries on with that velocity. Moving the transform of
// a dynamic body by code teleports it and keeps its velocity.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/physics/physics_types.h"

namespace engine {

namespace detail {
struct PhysicsEntry;
class PhysicsWorldImpl;
}

class Rigidbody final : public Component {
 public:
  ~Rigidbody() override;

  // Kilograms, > 0 (smaller values are raised to 1e-4 with a warning).
  float mass() const { return mass_; }
  void SetMass(float kilograms);
  // Per second: velocity shrinks by 1 / (1 + drag·dt) each step. ≥ 0.
  float drag() const { return drag_; }
  void SetDrag(float drag);
  float angularDrag() const { return angularDrag_; }
  void SetAngularDrag(float drag);
  bool useGravity() const { return useGravity_; }
  void SetUseGravity(bool use);

  bool isKinematic() const { return isKinematic_; }
  // May switch at any time; kinematic → dynamic keeps the current velocity.
  void SetIsKinematic(bool kinematic);
  // Whether the body follows its transform now (isKinematic, or tweened).
  bool movesKinematically() const;

  // World units per second; for a body following its transform, that
  // movement divided by the time it took.
  Vector3 velocity() const;
  void SetVelocity(Vector3 v);
  // Radians per second about each world axis.
  Vector3 angularVelocity() const;
  void SetAngularVelocity(Vector3 w);

  RigidbodyConstraints constraints() const { return constraints_; }
  // Frozen axes lose their velocity at once; None frees every axis again.
  void SetConstraints(RigidbodyConstraints constraints);

  // Applied in the next fixed step; ignored while the body moves kinematically.
  void AddForce(Vector3 force, ForceMode mode = ForceMode::Force);
  void AddTorque(Vector3 torque, ForceMode mode = ForceMode::Force);

  // A sleeping body is not simulated until something touches it or WakeUp.
  void Sleep();
  void WakeUp();
  bool IsSleeping() const;

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class detail::PhysicsWorldImpl;

  float mass_ = 1.0f;
  float drag_ = 0.0f;
  float angularDrag_ = 0.05f;
  bool useGravity_ = true;
  bool isKinematic_ = false;
  RigidbodyConstraints constraints_ = RigidbodyConstraints::None;
  // Velocities while the body is not in the world.
  Vector3 velocity_;
  Vector3 angularVelocity_;
  // Forces asked for since the last step.
  Vector3 pendingForce_, pendingAcceleration_, pendingImpulse_, pendingVelocityChange_;
  Vector3 pendingTorque_, pendingAngularAcceleration_, pendingTorqueImpulse_, pendingAngularVelocityChange_;
  bool registered_ = false;
  detail::PhysicsEntry* entry_ = nullptr;  // owned by the world; null when not simulated
};

}  // namespace engine
