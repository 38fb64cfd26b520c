// SPDX-License-Identifier: MIT
// ParticleSystem: bursts and streams of short-lived billboard sprites (hit
// sparks, confetti), simulated in world space on game time. Runs with the
// same seed produce the same particles.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "engine/render/world_renderer.h"

namespace engine {

struct Particle {
  Vector3 position;  // world
  Vector3 velocity;  // world units per second
  float age = 0;     // seconds
  float lifetime = 1;
  // 0 at birth, 1 at the end of its life.
  float normalizedAge() const { return lifetime > 0 ? age / lifetime : 1.0f; }
};

class ParticleSystem final : public WorldRenderer {
 public:
  enum class Shape {
    Cone,    // around the object's up (+y), within coneAngle of it
    Sphere,  // any direction
  };

  float lifetime = 1;          // seconds
  float startSpeed = 4;        // world units per second; each particle picks in [startSpeedMin, startSpeed]
  float startSpeedMin = -1;    // < 0: same as startSpeed
  Shape shape = Shape::Cone;
  float coneAngle = 25;        // degrees from the axis
  float shapeRadius = 0;       // particles start within this distance of the object
  Vector3 gravity{0, -9.81f, 0};
  float startSize = 0.2f;      // world units, linear to endSize over the life
  float endSize = 0.05f;
  Color startColor = Color::white();
  Color endColor = Color::white().WithAlpha(0);
  float emissionRate = 0;      // particles per second while playing
  int maxParticles = 1000;     // hard cap, clamped to [0, 100000]
  Texture texture;             // none: round dots
  BlendMode blend = BlendMode::Alpha;  // Additive for glowing sparks
  std::uint32_t seed = 1;
  bool playOnAwake = false;

  void Awake() override;
  void Update() override;
  void Draw(WorldDrawList& list) const override;

  // Starts the continuous emission (emissionRate).
  void Play();
  // Stops emitting; live particles finish their lives. With clear, they vanish.
  void Stop(bool clear = false);
  // Emits `count` particles at once (a burst), capped by maxParticles.
  void Emit(int count);
  void Clear() { particles_.clear(); }
  // Restarts the generator from `newSeed`: the particles that follow repeat a run
  // made with that seed. The generator starts from `seed` at the first emission.
  void Reseed(std::uint32_t newSeed);

  bool isPlaying() const { return playing_; }
  int particleCount() const { return static_cast<int>(particles_.size()); }
  const std::vector<Particle>& particles() const { return particles_; }
  // Colour and size of a particle for its age.
  Color ColorAt(const Particle& p) const;
  float SizeAt(const Particle& p) const;
  // Advances the simulation by `dt` seconds (Update does this with Time::deltaTime()).
  void Simulate(float dt);

 private:
  float Random01();
  Vector3 RandomDirection();

  std::vector<Particle> particles_;
  std::mt19937 rng_{1};
  bool playing_ = false;
  bool seeded_ = false;
  float emitCarry_ = 0;
};

}  // namespace engine
