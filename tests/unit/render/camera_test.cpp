// SPDX-License-Identifier: MIT
// Camera projection: round trips, the screen centre, perspective shrink and
// the bottom-left screen origin.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "unit/render/render_fixture.h"

namespace kelvora::render_test {
namespace {

using engine::Vector3;

// Checks the camera's mapping between world points and pixels on a 720 by 1280 screen, whose
// centre is (360, 640). A screen point carries its depth along the view axis in z, which is what
// lets ScreenToWorldPoint undo WorldToScreenPoint. Most tests project points whose pixels can be
// worked out by hand, and the last one covers which camera counts as the main one.
TEST(CameraTest, ScreenAndWorldRoundTripAtSeveralDepthsAndFovs) {
  RenderHost h;
  struct Case {
    float fov;
    Vector3 position;
    Vector3 euler;
  };
  const Case cases[] = {
      {60, {0, 0, 0}, {0, 0, 0}},
      {30, {0, 4, -8}, {20, 0, 0}},
      {90, {3, 1, 2}, {-10, 35, 5}},
      {120, {-2, 6, -3}, {45, -20, 0}},
  };
  for (const Case& c : cases) {
    engine::Camera& cam = MakeCamera(c.fov, c.position, c.euler);
    for (float depth : {0.5f, 3.0f, 25.0f, 400.0f}) {
      // The pixels include both extreme corners, where an error in scale or aspect would be
      // largest.
      for (Vector3 pixel : {Vector3{0, 0, depth}, Vector3{360, 640, depth}, Vector3{719, 1279, depth},
                            Vector3{100, 1000, depth}}) {
        const Vector3 world = cam.ScreenToWorldPoint(pixel);
        const Vector3 back = cam.WorldToScreenPoint(world);
        SCOPED_TRACE(testing::Message() << "fov " << c.fov << " depth " << depth << " pixel " << pixel.x << ","
                                        << pixel.y);
        // The tolerance grows with depth because float rounding in the world position does: 0.02
        // close up, 0.06 at depth 400.
        EXPECT_NEAR(back.x, pixel.x, 0.02f + depth * 1e-4f);
        EXPECT_NEAR(back.y, pixel.y, 0.02f + depth * 1e-4f);
        EXPECT_NEAR(back.z, depth, depth * 1e-5f + 1e-4f);
      }
    }
    engine::Destroy(cam.gameObject());
    // The step gives the destroy a frame to take effect, so cameras of earlier cases do not pile
    // up.
    h.runtime().StepFrames(1);
  }
}

TEST(CameraTest, PointsOnTheViewAxisMapToTheScreenCentreAtTheirDepth) {
  RenderHost h;
  engine::Camera& cam = MakeCamera(50, {1, 2, 3}, {30, 40, 0});
  const auto& t = cam.transform();
  for (float d : {1.0f, 7.5f, 90.0f}) {
    // The camera is both moved and turned, so the centre is hit only if position and rotation are
    // both undone.
    const Vector3 s = cam.WorldToScreenPoint(t.position() + t.forward() * d);
    EXPECT_NEAR(s.x, 360, 1e-2f);
    EXPECT_NEAR(s.y, 640, 1e-2f);
    EXPECT_NEAR(s.z, d, 1e-3f);
  }
}

TEST(CameraTest, ProjectionUsesTheVerticalFieldOfViewInPixels) {
  RenderHost h;
  // 90 degrees: half the screen height (640 px) spans one unit at depth 1.
  engine::Camera& cam = MakeCamera(90);
  const Vector3 s = cam.WorldToScreenPoint({1, 0.5f, 1});
  // The scale of 640 px per unit applies to x as well, so pixels are square. The result, 1000,
  // lies beyond the 720 px width: points outside the screen are still projected, not clamped.
  EXPECT_NEAR(s.x, 360 + 640, 0.05f);
  EXPECT_NEAR(s.y, 640 + 320, 0.05f);
  EXPECT_EQ(cam.pixelWidth(), 720);
  EXPECT_EQ(cam.pixelHeight(), 1280);
}

TEST(CameraTest, FartherPointsProjectCloserToTheCentre) {
  RenderHost h;
  engine::Camera& cam = MakeCamera(60);
  float previous = 1e9f;
  for (float z : {2.0f, 4.0f, 8.0f, 16.0f}) {
    const Vector3 s = cam.WorldToScreenPoint({1, 1, z});
    // At 60 degrees one unit at depth 1 spans about 1109 px, so the distance is about 784 at depth
    // 2 and halves with each doubling of z.
    const float fromCentre = std::hypot(s.x - 360, s.y - 640);
    EXPECT_LT(fromCentre, previous) << "depth " << z;
    previous = fromCentre;
  }
}

TEST(CameraTest, ScreenOriginIsBottomLeftWithYUp) {
  RenderHost h;
  engine::Camera& cam = MakeCamera(60);
  const Vector3 upLeft = cam.WorldToScreenPoint({-1, 1, 5});
  EXPECT_LT(upLeft.x, 360);
  EXPECT_GT(upLeft.y, 640);
  const Vector3 downRight = cam.WorldToScreenPoint({1, -1, 5});
  EXPECT_GT(downRight.x, 360);
  EXPECT_LT(downRight.y, 640);
  // Pixel (0, 0) is the bottom-left corner of the view.
  const Vector3 corner = cam.ScreenToWorldPoint({0, 0, 5});
  // At depth 5 the view reaches about 1.62 sideways and 2.89 up or down, so the corner lies near
  // (−1.62, −2.89, 5).
  EXPECT_LT(corner.x, 0);
  EXPECT_LT(corner.y, 0);
  EXPECT_NEAR(corner.z, 5, 1e-4f);
}

TEST(CameraTest, MainPrefersTheTaggedCameraAndSkipsDisabledOnes) {
  RenderHost h;
  EXPECT_EQ(engine::Camera::main(), nullptr);
  auto& other = engine::GameObject::Create("Other").AddComponent<engine::Camera>();
  // An untagged camera serves as the fallback while no tagged one exists.
  EXPECT_EQ(engine::Camera::main(), &other);
  engine::Camera& tagged = MakeCamera();
  // The tagged camera wins although it was created later, so creation order does not decide.
  EXPECT_EQ(engine::Camera::main(), &tagged);
  tagged.SetEnabled(false);
  EXPECT_EQ(engine::Camera::main(), &other);
}

}  // namespace
}  // namespace kelvora::render_test
