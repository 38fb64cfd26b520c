// SPDX-License-Identifier: MIT
// Particle bursts on game time: counts, lifetimes, colour and size over life,
// emission directions and determinism.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/render/particle_system.h"
#include "unit/render/render_fixture.h"
#include "support/result_assertions.h"

namespace kelvora::render_test {
namespace {

using engine::Color;
using engine::ParticleSystem;
using engine::Vector3;

ParticleSystem& MakeSystem(std::uint32_t seed = 7) {
  auto& ps = engine::GameObject::Create("Sparks").AddComponent<ParticleSystem>();
  ps.seed = seed;
  ps.lifetime = 1;
  ps.startSpeed = 5;
  ps.startSpeedMin = 2;
  ps.gravity = {0, -10, 0};
  ps.startColor = Color(1, 0, 0, 1);
  ps.endColor = Color(0, 0, 1, 0);
  ps.startSize = 0.4f;
  ps.endSize = 0;
  return ps;
}

TEST(ParticleSystemTest, BurstLivesForItsLifetimeOnGameTime) {
  RenderHost h;
  ParticleSystem& ps = MakeSystem();
  ps.Emit(50);
  EXPECT_EQ(ps.particleCount(), 50);
  h.runtime().StepFrames(30);  // half a second at 60 frames per second
  ASSERT_EQ(ps.particleCount(), 50);
  for (const auto& p : ps.particles()) {
    EXPECT_NEAR(p.normalizedAge(), 0.5f, 1e-3f);
    const Color c = ps.ColorAt(p);
    EXPECT_NEAR(c.r, 0.5f, 1e-3f);
    EXPECT_NEAR(c.g, 0.0f, 1e-3f);
    EXPECT_NEAR(c.b, 0.5f, 1e-3f);
    EXPECT_NEAR(c.a, 0.5f, 1e-3f);
    EXPECT_NEAR(ps.SizeAt(p), 0.2f, 1e-3f);
  }
  // Paused game time stops ageing.
  engine::Time::SetTimeScale(0);
  h.runtime().StepFrames(120);
  EXPECT_EQ(ps.particleCount(), 50);
  engine::Time::SetTimeScale(1);
  h.runtime().StepFrames(29);
  EXPECT_EQ(ps.particleCount(), 50);
  h.runtime().StepFrames(2);
  EXPECT_EQ(ps.particleCount(), 0);
}

TEST(ParticleSystemTest, ConeDirectionsSpeedsAndGravity) {
  RenderHost h;
  ParticleSystem& ps = MakeSystem();
  ps.coneAngle = 20;
  ps.transform().localPosition = {1, 2, 3};
  ps.Emit(500);
  float minCos = 1;
  for (const auto& p : ps.particles()) {
    const float speed = p.velocity.Magnitude();
    EXPECT_GE(speed, 2 - 1e-4f);
    EXPECT_LE(speed, 5 + 1e-4f);
    minCos = std::min(minCos, p.velocity.y / speed);
    EXPECT_EQ(p.position, (Vector3{1, 2, 3}));
  }
  EXPECT_GE(minCos, std::cos(20 * engine::kDeg2Rad) - 1e-4f);
  EXPECT_LT(minCos, std::cos(15 * engine::kDeg2Rad));  // the cone is used, not only its axis

  const Vector3 v0 = ps.particles()[0].velocity;
  ps.Simulate(0.1f);
  EXPECT_NEAR(ps.particles()[0].velocity.y, v0.y - 1.0f, 1e-4f);

  ParticleSystem& sphere = MakeSystem();
  sphere.shape = ParticleSystem::Shape::Sphere;
  sphere.Emit(500);
  int downwards = 0;
  for (const auto& p : sphere.particles()) downwards += p.velocity.y < 0;
  EXPECT_GT(downwards, 150);
  EXPECT_LT(downwards, 350);
}

TEST(ParticleSystemTest, SameSeedSameParticlesAndTheCapHolds) {
  RenderHost h;
  ParticleSystem& a = MakeSystem(42);
  ParticleSystem& b = MakeSystem(42);
  ParticleSystem& c = MakeSystem(43);
  for (ParticleSystem* ps : {&a, &b, &c}) ps->Emit(20);
  h.runtime().StepFrames(10);
  ASSERT_EQ(a.particleCount(), b.particleCount());
  bool anyDifferent = false;
  for (int i = 0; i < a.particleCount(); ++i) {
    EXPECT_EQ(a.particles()[i].position, b.particles()[i].position);
    anyDifferent |= !(a.particles()[i].position == c.particles()[i].position);
  }
  EXPECT_TRUE(anyDifferent);

  a.Reseed(42);
  a.Clear();
  a.Emit(1);
  ParticleSystem& fresh = MakeSystem(42);
  fresh.Emit(1);
  EXPECT_EQ(a.particles()[0].velocity, fresh.particles()[0].velocity);

  ParticleSystem& capped = MakeSystem();
  capped.maxParticles = 30;
  capped.Emit(20);
  capped.Emit(20);
  EXPECT_EQ(capped.particleCount(), 30);
  capped.Emit(-5);
  EXPECT_EQ(capped.particleCount(), 30);
}

TEST(ParticleSystemTest, PlayEmitsAtTheRateUntilStopped) {
  RenderHost h;
  ParticleSystem& ps = MakeSystem();
  ps.lifetime = 10;
  ps.emissionRate = 30;
  h.runtime().StepFrames(60);
  EXPECT_EQ(ps.particleCount(), 0);  // not playing
  ps.Play();
  EXPECT_TRUE(ps.isPlaying());
  h.runtime().StepFrames(60);
  EXPECT_NEAR(ps.particleCount(), 30, 1);
  ps.Stop();
  h.runtime().StepFrames(60);
  EXPECT_NEAR(ps.particleCount(), 30, 1);  // live ones finish their lives
  ps.Stop(true);
  EXPECT_EQ(ps.particleCount(), 0);
}

TEST(ParticleSystemTest, ParticlesAreDrawnAsDotsOfTheirColour) {
  RenderHost h;
  MakeCamera();
  ParticleSystem& ps = MakeSystem();
  ps.transform().localPosition = {0, 0, 5};
  ps.startSpeed = ps.startSpeedMin = 0;
  ps.gravity = {};
  ps.startColor = ps.endColor = Color(0, 1, 0, 1);
  ps.startSize = ps.endSize = 1;
  ps.Emit(1);
  auto image = h.renderer().CaptureFrame();
  ASSERT_TRUE(Succeeded(image));
  EXPECT_THAT(PixelAt(*image, 360, 640), IsRgb(0, 255, 0, 1));
  EXPECT_THAT(PixelAt(*image, 360, 900), IsRgb(0, 0, 0, 0));
}

}  // namespace
}  // namespace kelvora::render_test
