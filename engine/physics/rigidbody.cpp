// SPDX-License-Identifier: MIT
// Rigidbody settings, velocities and forces; the simulation side lives in
// the world, reached through the body's entry while it is simulated.
#include "engine/physics/rigidbody.h"

#include <cmath>

#include "engine/core/debug.h"
#include "engine/core/game_object.h"
#include "engine/physics/detail/world_impl.h"
#include "engine/physics/physics_world.h"
#include "engine/tween/tweens.h"

namespace engine {

namespace {
detail::PhysicsWorldImpl* WorldImpl() {
  PhysicsWorld* world = PhysicsWorld::Find();
  return world ? &world->impl() : nullptr;
}

// The body's entry with its motion brought up to date (a tween may have been killed).
detail::PhysicsEntry* Fresh(detail::PhysicsEntry* entry) {
  if (!entry) return nullptr;
  if (auto* impl = WorldImpl()) impl->RefreshMotion(*entry);
  return entry;
}

Vector3 Masked(Vector3 v, RigidbodyConstraints c, bool rotation) {
  using RC = RigidbodyConstraints;
  const RC x = rotation ? RC::FreezeRotationX : RC::FreezePositionX;
  const RC y = rotation ? RC::FreezeRotationY : RC::FreezePositionY;
  const RC z = rotation ? RC::FreezeRotationZ : RC::FreezePositionZ;
  return {HasAny(c, x) ? 0.0f : v.x, HasAny(c, y) ? 0.0f : v.y, HasAny(c, z) ? 0.0f : v.z};
}

bool Finite(Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

Rigidbody::~Rigidbody() {
  if (registered_) {
    if (PhysicsWorld* world = PhysicsWorld::Find()) world->Unregister(*this);
  }
}

void Rigidbody::OnEnable() { PhysicsWorld::Get().Register(*this); }

void Rigidbody::OnDisable() {
  if (registered_) {
    if (PhysicsWorld* world = PhysicsWorld::Find()) world->Unregister(*this);
  }
  // A body that leaves the world comes back at rest.
  velocity_ = angularVelocity_ = {};
  pendingForce_ = pendingAcceleration_ = pendingImpulse_ = pendingVelocityChange_ = {};
  pendingTorque_ = pendingAngularAcceleration_ = pendingTorqueImpulse_ = pendingAngularVelocityChange_ = {};
}

void Rigidbody::SetMass(float kilograms) {
  if (!(kilograms >= 1e-4f) || !std::isfinite(kilograms)) {
    Debug::LogWarning("Rigidbody mass must be at least 0.0001 kg; " + gameObject().name + " gets 0.0001");
    kilograms = 1e-4f;
  }
  mass_ = kilograms;
  if (auto* impl = WorldImpl(); impl && entry_) impl->ApplyBodySettings(*entry_);
}

void Rigidbody::SetDrag(float drag) {
  drag_ = std::isfinite(drag) ? std::max(0.0f, drag) : 0.0f;
  if (auto* impl = WorldImpl(); impl && entry_) impl->ApplyBodySettings(*entry_);
}

void Rigidbody::SetAngularDrag(float drag) {
  angularDrag_ = std::isfinite(drag) ? std::max(0.0f, drag) : 0.0f;
  if (auto* impl = WorldImpl(); impl && entry_) impl->ApplyBodySettings(*entry_);
}

void Rigidbody::SetUseGravity(bool use) {
  useGravity_ = use;
  if (auto* impl = WorldImpl(); impl && entry_) {
    impl->ApplyBodySettings(*entry_);
    if (use) entry_->body->activate(true);
  }
}

void Rigidbody::SetIsKinematic(bool kinematic) {
  isKinematic_ = kinematic;
  Fresh(entry_);
}

bool Rigidbody::movesKinematically() const {
  if (auto* e = Fresh(entry_)) return e->motion == detail::Motion::Kinematic;
  Runtime* runtime = Runtime::Current();
  return isKinematic_ || (runtime && runtime->GetService<Tweens>() && Tweens::IsTweening(&transform()));
}

Vector3 Rigidbody::velocity() const {
  if (auto* e = Fresh(entry_)) return e->Velocity();
  return velocity_;
}

void Rigidbody::SetVelocity(Vector3 v) {
  if (!Finite(v)) return;
  v = Masked(v, constraints_, false);
  if (auto* e = Fresh(entry_)) {
    WorldImpl()->SetVelocity(*e, v);
  } else {
    velocity_ = v;
  }
}

Vector3 Rigidbody::angularVelocity() const {
  if (auto* e = Fresh(entry_)) return e->AngularVelocity();
  return angularVelocity_;
}

void Rigidbody::SetAngularVelocity(Vector3 w) {
  if (!Finite(w)) return;
  w = Masked(w, constraints_, true);
  if (auto* e = Fresh(entry_)) {
    WorldImpl()->SetAngularVelocity(*e, w);
  } else {
    angularVelocity_ = w;
  }
}

void Rigidbody::SetConstraints(RigidbodyConstraints constraints) {
  constraints_ = constraints;
  velocity_ = Masked(velocity_, constraints_, false);
  angularVelocity_ = Masked(angularVelocity_, constraints_, true);
  if (auto* impl = WorldImpl(); impl && entry_) impl->ApplyConstraints(*entry_);
}

void Rigidbody::AddForce(Vector3 force, ForceMode mode) {
  if (!Finite(force) || movesKinematically()) return;
  switch (mode) {
    case ForceMode::Force: pendingForce_ += force; break;
    case ForceMode::Acceleration: pendingAcceleration_ += force; break;
    case ForceMode::Impulse: pendingImpulse_ += force; break;
    case ForceMode::VelocityChange: pendingVelocityChange_ += force; break;
  }
}

void Rigidbody::AddTorque(Vector3 torque, ForceMode mode) {
  if (!Finite(torque) || movesKinematically()) return;
  switch (mode) {
    case ForceMode::Force: pendingTorque_ += torque; break;
    case ForceMode::Acceleration: pendingAngularAcceleration_ += torque; break;
    case ForceMode::Impulse: pendingTorqueImpulse_ += torque; break;
    case ForceMode::VelocityChange: pendingAngularVelocityChange_ += torque; break;
  }
}

void Rigidbody::Sleep() {
  if (auto* e = Fresh(entry_); e && e->motion == detail::Motion::Dynamic) {
    e->body->setLinearVelocity(btVector3(0, 0, 0));
    e->body->setAngularVelocity(btVector3(0, 0, 0));
    e->body->setActivationState(ISLAND_SLEEPING);
  }
}

void Rigidbody::WakeUp() {
  if (auto* e = Fresh(entry_); e && e->motion == detail::Motion::Dynamic) e->body->activate(true);
}

bool Rigidbody::IsSleeping() const {
  if (auto* e = Fresh(entry_); e && e->motion == detail::Motion::Dynamic) {
    return e->body->getActivationState() == ISLAND_SLEEPING;
  }
  return false;
}

}  // namespace engine
