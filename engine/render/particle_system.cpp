// SPDX-License-Identifier: MIT
// Particle simulation on game time and drawing as camera-facing quads or dots.
#include "engine/render/particle_system.h"

#include <algorithm>
#include <cmath>

#include "engine/core/runtime.h"
#include "engine/core/transform.h"

namespace engine {

void ParticleSystem::Awake() {
  if (playOnAwake) Play();
}

void ParticleSystem::Update() { Simulate(Time::deltaTime()); }

void ParticleSystem::Play() { playing_ = true; }

void ParticleSystem::Stop(bool clear) {
  playing_ = false;
  emitCarry_ = 0;
  if (clear) particles_.clear();
}

void ParticleSystem::Reseed(std::uint32_t newSeed) {
  seed = newSeed;
  rng_.seed(newSeed);
  seeded_ = true;
}

// From the generator's raw bits, so runs match on every standard library.
float ParticleSystem::Random01() { return static_cast<float>(rng_() >> 8) * (1.0f / 16777216.0f); }

Vector3 ParticleSystem::RandomDirection() {
  // Uniform over the cap of the cone (the whole sphere for Sphere).
  const float maxAngle = shape == Shape::Sphere ? kPi : std::clamp(coneAngle, 0.0f, 180.0f) * kDeg2Rad;
  const float cosMax = std::cos(maxAngle);
  const float cosTheta = 1 - Random01() * (1 - cosMax);
  const float sinTheta = std::sqrt(std::max(0.0f, 1 - cosTheta * cosTheta));
  const float phi = 2 * kPi * Random01();
  const Vector3 local{sinTheta * std::cos(phi), cosTheta, sinTheta * std::sin(phi)};
  return transform().rotation() * local;
}

void ParticleSystem::Emit(int count) {
  const int cap = std::clamp(maxParticles, 0, 100000);
  count = std::min(count, cap - particleCount());
  if (count <= 0 || lifetime <= 0) return;
  // Seeded on first use, so a seed set after AddComponent still counts.
  if (!seeded_) Reseed(seed);
  const Vector3 origin = transform().position();
  const float minSpeed = startSpeedMin < 0 ? startSpeed : std::min(startSpeedMin, startSpeed);
  for (int i = 0; i < count; ++i) {
    Particle p;
    const Vector3 dir = RandomDirection();
    const float speed = minSpeed + (startSpeed - minSpeed) * Random01();
    p.position = origin + dir * (shapeRadius * Random01());
    p.velocity = dir * speed;
    p.lifetime = lifetime;
    particles_.push_back(p);
  }
}

void ParticleSystem::Simulate(float dt) {
  if (dt < 0) dt = 0;
  for (Particle& p : particles_) {
    p.velocity += gravity * dt;
    p.position += p.velocity * dt;
    p.age += dt;
  }
  std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });
  if (playing_ && emissionRate > 0) {
    emitCarry_ += emissionRate * dt;
    const int n = static_cast<int>(emitCarry_);
    emitCarry_ -= n;
    Emit(n);
  }
}

Color ParticleSystem::ColorAt(const Particle& p) const {
  return Color::LerpUnclamped(startColor, endColor, mathf::Clamp01(p.normalizedAge()));
}

float ParticleSystem::SizeAt(const Particle& p) const {
  return mathf::Lerp(startSize, endSize, p.normalizedAge());
}

void ParticleSystem::Draw(WorldDrawList& list) const {
  const CameraProjection& proj = list.projection();
  const bool textured = texture.valid();
  // Without a texture, octagons read as round dots at particle sizes.
  constexpr int kDotSides = 8;
  std::vector<WorldVertex> v;
  std::vector<int> idx;
  for (const Particle& p : particles_) {
    const Vector3 c = proj.WorldToView(p.position);
    const float h = SizeAt(p) * 0.5f;
    if (h <= 0 || c.z < proj.nearClipPlane) continue;
    const Color col = ColorAt(p);
    v.clear();
    idx.clear();
    if (textured) {
      v = {{c + Vector3{-h, h, 0}, col, {0, 0}}, {c + Vector3{h, h, 0}, col, {1, 0}},
           {c + Vector3{h, -h, 0}, col, {1, 1}}, {c + Vector3{-h, -h, 0}, col, {0, 1}}};
      idx = {0, 1, 2, 0, 2, 3};
    } else {
      v.push_back({c, col, {}});
      for (int i = 0; i < kDotSides; ++i) {
        const float a = 2 * kPi * i / kDotSides;
        v.push_back({c + Vector3{std::cos(a) * h, std::sin(a) * h, 0}, col, {}});
        idx.insert(idx.end(), {0, 1 + i, 1 + (i + 1) % kDotSides});
      }
    }
    list.Add(sortingOrder, c.z, texture, v, idx, blend);
  }
}

}  // namespace engine
