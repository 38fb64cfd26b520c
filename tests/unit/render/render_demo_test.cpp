// SPDX-License-Identifier: MIT
// A small court scene (camera, floor, lanes, a seamed ball over a ring,
// sparks) loaded as a registered scene and captured headless; the PNG is kept
// in the build folder so it can be looked at.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/scene.h"
#include "engine/render/particle_system.h"
#include "engine/render/renderers.h"
#include "unit/render/render_fixture.h"
#include "support/result_assertions.h"

namespace kelvora::render_test {
namespace {

using engine::Color;
using engine::GameObject;
using engine::Vector3;

void BuildRenderDemo(engine::Scene&) {
  engine::Camera& cam = MakeCamera(55, {0, 4.5f, -6}, {28, 0, 0});
  cam.backgroundColor = Color::FromRGBA8(18, 20, 34);

  auto& court = GameObject::Create("Court").AddComponent<engine::QuadRenderer>();
  court.size = {6, 40};
  court.transform().localPosition = {0, 0, 16};
  court.color = Color::FromRGBA8(40, 46, 70);
  court.sortingOrder = -10;
  for (int i = 0; i < 4; ++i) {
    auto& lane = GameObject::Create("Lane").AddComponent<engine::QuadRenderer>();
    lane.size = {0.08f, 40};
    lane.transform().localPosition = {-2.25f + 1.5f * i, 0.001f, 16};
    lane.color = Color::FromRGBA8(120, 200, 255, 200);
    lane.sortingOrder = -9;
  }
  auto& ring = GameObject::Create("Ring").AddComponent<engine::RingRenderer>();
  ring.transform().localPosition = {0, 0.15f, 3};
  ring.radius = 0.9f;
  ring.thickness = 0.12f;

  auto& ball = GameObject::Create("Ball").AddComponent<engine::SphereRenderer>();
  ball.transform().localPosition = {0, 1.3f, 3};
  ball.transform().localRotation = engine::Quaternion::Euler(20, 30, 10);
  ball.radius = 0.55f;
  ball.seams = true;

  auto& sparks = GameObject::Create("Sparks").AddComponent<engine::ParticleSystem>();
  sparks.transform().localPosition = {1.5f, 0.2f, 6};
  sparks.startColor = Color(1, 0.9f, 0.3f, 1);
  sparks.endColor = Color(1, 0.3f, 0.1f, 0);
  sparks.coneAngle = 35;
  sparks.seed = 3;
  sparks.Emit(60);
}

TEST(RenderDemoTest, CourtBallRingAndSparksRenderHeadless) {
  RenderHost h;
  h.runtime().scenes().Register("RenderDemo", BuildRenderDemo);
  ASSERT_TRUE(h.runtime().scenes().LoadScene("RenderDemo"));
  h.runtime().StepFrames(12);  // sparks in flight
  const std::string path = std::string(KELVORA_TEST_BINARY_DIR) + "/render_demo.png";
  h.renderer().RequestScreenshot(path, h.runtime().time().time);
  h.runtime().StepFrames(1);
  ASSERT_TRUE(h.renderer().screenshotWritten());
  auto image = engine::LoadImageFile(path);
  ASSERT_TRUE(Succeeded(image));

  engine::Camera* cam = engine::Camera::main();
  ASSERT_NE(cam, nullptr);
  // The lit side of the ball is brighter than its shaded side, both orange.
  const Vector3 centre = cam->WorldToScreenPoint({0, 1.3f, 3});
  const float r = 0.55f * cam->projection().focalPixels() / centre.z;
  const Rgba lit = PixelAt(*image, static_cast<int>(centre.x - r * 0.45f), static_cast<int>(centre.y + r * 0.1f));
  const Rgba shaded = PixelAt(*image, static_cast<int>(centre.x + r * 0.7f), static_cast<int>(centre.y - r * 0.5f));
  EXPECT_GT(lit.r, shaded.r + 40) << lit << " vs " << shaded;
  EXPECT_GT(shaded.r, shaded.b);
  // The front of the ring, below the ball, shows the ring's red.
  const Vector3 front = cam->WorldToScreenPoint({0, 0.15f + 0.12f, 3 - 0.9f});
  const Rgba ringPixel = PixelAt(*image, static_cast<int>(front.x), static_cast<int>(front.y));
  EXPECT_GT(ringPixel.r, 120) << ringPixel;
  EXPECT_LT(ringPixel.g, 80) << ringPixel;
  // The court floor, far away between two lanes.
  const Vector3 floor = cam->WorldToScreenPoint({0, 0, 25});
  EXPECT_THAT(PixelAt(*image, static_cast<int>(floor.x), static_cast<int>(floor.y)), IsRgb(40, 46, 70, 2));
}

}  // namespace
}  // namespace kelvora::render_test
