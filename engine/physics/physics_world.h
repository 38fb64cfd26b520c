// SPDX-License-Identifier: MIT
// The physics world: a runtime service that steps the simulation once per
// engine fixed step, keeps bodies and transforms in step both ways, and
// reports contacts to components. Reached through PhysicsWorld::Get(), which
// adds the service to the current runtime the first time it is needed.
//
// Each fixed step (after the components' FixedUpdate): bodies moved by code
// are pushed to the simulation, forces are applied, the world advances by
// fixedDeltaTime, dynamic bodies are written back to their transforms, and
// the contacts that began, lasted or ended are reported to every component
// of both objects (OnCollisionEnter/Stay/Exit, OnTriggerEnter/Stay/Exit).
// Reports are collected first and delivered afterwards, so hooks may
// destroy or deactivate objects and change bodies freely.
//
// A fast body near a solid is not stepped in one go: the step is cut into up
// to 16 sub-steps, so that no body travels more than half the size of itself
// or of the solid in one of them, and contacts are reported after each. A body
// following its transform is carried along the straight line from its pose at
// the last step over the sub-steps, so a touch is seen where the surfaces
// meet rather than deep inside, and its hooks see the body there. At the end of each
// frame, bodies moved that frame (by Update, tweens, LateUpdate) are pushed
// too, with the velocity of that movement.
//
// Deterministic: the same objects, made in the same order and driven the
// same way, give the same results.
#pragma once

#include <memory>

#include "engine/core/math.h"
#include "engine/core/runtime.h"

namespace engine {

class Collider;
class Rigidbody;

namespace detail {
class PhysicsWorldImpl;
}

class PhysicsWorld final : public RuntimeService {
 public:
  // The world of the current runtime, added to it when missing.
  static PhysicsWorld& Get();
  // The world of the current runtime, or null when none was made.
  static PhysicsWorld* Find();

  PhysicsWorld();
  ~PhysicsWorld() override;

  // Metres per second², (0, −9.81, 0) unless changed.
  Vector3 gravity() const;
  void SetGravity(Vector3 gravity);

  // Simulated objects: one per Rigidbody, per object with static colliders,
  // and per trigger collider.
  int objectCount() const;
  // Collider pairs touching or overlapping after the last step.
  int contactCount() const;

  void OnFixedStep() override;
  void OnFrameEnd() override;
  void OnShutdown() override;

  // Used by the components themselves.
  void Register(Collider& collider);
  void Unregister(Collider& collider);
  void Register(Rigidbody& body);
  void Unregister(Rigidbody& body);
  detail::PhysicsWorldImpl& impl() { return *impl_; }

 private:
  std::unique_ptr<detail::PhysicsWorldImpl> impl_;
};

}  // namespace engine
