// SPDX-License-Identifier: MIT
// Small value types of the physics module: force modes, movement
// constraints and surface materials.
#pragma once

#include <cstdint>

namespace engine {

// How AddForce / AddTorque interpret their vector. The change is applied in
// the next fixed step.
enum class ForceMode {
  Force,           // newtons: Δv = F·dt / m
  Acceleration,    // m/s²:    Δv = a·dt (mass ignored)
  Impulse,         // N·s:     Δv = I / m
  VelocityChange,  // m/s:     Δv = v (mass ignored)
};

// Axes a rigid body may not move along / turn about (world axes). Values are
// bit flags and may be combined with |.
enum class RigidbodyConstraints : std::uint32_t {
  None = 0,
  FreezePositionX = 1u << 1,
  FreezePositionY = 1u << 2,
  FreezePositionZ = 1u << 3,
  FreezeRotationX = 1u << 4,
  FreezeRotationY = 1u << 5,
  FreezeRotationZ = 1u << 6,
  FreezePosition = (1u << 1) | (1u << 2) | (1u << 3),
  FreezeRotation = (1u << 4) | (1u << 5) | (1u << 6),
  FreezeAll = FreezePosition | FreezeRotation,
};

constexpr RigidbodyConstraints operator|(RigidbodyConstraints a, RigidbodyConstraints b) {
  return static_cast<RigidbodyConstraints>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr RigidbodyConstraints operator&(RigidbodyConstraints a, RigidbodyConstraints b) {
  return static_cast<RigidbodyConstraints>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr bool HasAny(RigidbodyConstraints set, RigidbodyConstraints flags) {
  return (set & flags) != RigidbodyConstraints::None;
}

// How the values of the two touching surfaces make the contact's value.
// When the two colliders ask for different modes, the one listed later wins
// (Maximum over Multiply over Minimum over Average).
enum class PhysicMaterialCombine {
  Average = 0,
  Minimum = 1,
  Multiply = 2,
  Maximum = 3,
};

// Surface of a collider.
struct PhysicMaterial {
  float friction = 0.6f;   // Coulomb coefficient, ≥ 0
  float bounciness = 0.0f; // 0 (no bounce) … 1 (no energy lost)
  PhysicMaterialCombine frictionCombine = PhysicMaterialCombine::Average;
  PhysicMaterialCombine bounceCombine = PhysicMaterialCombine::Average;

  // The contact value of two surfaces.
  static float Combine(float a, PhysicMaterialCombine modeA, float b, PhysicMaterialCombine modeB);
  bool operator==(const PhysicMaterial&) const = default;
};

}  // namespace engine
