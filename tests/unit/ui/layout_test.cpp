// SPDX-License-Identifier: MIT
// Layout maths: the canvas scaler on phone and tablet screens, anchors,
// pivots and size deltas, stretched elements, and scaled/rotated elements.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/ui/layout.h"
#include "unit/ui/ui_fixture.h"

namespace kelvora::ui_test {
namespace {

using engine::Rect;
using engine::UILayout;

void ExpectRect(const Rect& r, float x, float y, float w, float h, float tol = 1e-3f) {
  EXPECT_NEAR(r.x, x, tol);
  EXPECT_NEAR(r.y, y, tol);
  EXPECT_NEAR(r.width, w, tol);
  EXPECT_NEAR(r.height, h, tol);
}

struct ScalerCase {
  int w, h;
  float match;
  float scale;
  float canvasW, canvasH;
};

class ScalerTest : public UiTest, public ::testing::WithParamInterface<ScalerCase> {};

TEST_P(ScalerTest, ScalesFromTheReferenceResolution) {
  const ScalerCase c = GetParam();
  SetScreen(c.w, c.h);
  auto& canvas = engine::UiKit::CreateCanvas("Canvas", 0, {640, 1137.7778f}, c.match);
  EXPECT_NEAR(canvas.scaleFactor(), c.scale, 1e-3f);
  EXPECT_NEAR(canvas.size().x, c.canvasW, 0.05f);
  EXPECT_NEAR(canvas.size().y, c.canvasH, 0.05f);
  // A full-screen element covers the screen's pixels exactly.
  auto& full = engine::UiKit::CreateStretched("Full", &canvas.transform());
  ExpectRect(UILayout::GetScreenRect(full), 0, 0, static_cast<float>(c.w), static_cast<float>(c.h), 0.05f);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ScalerTest,
    ::testing::Values(ScalerCase{1080, 2340, 0, 1.6875f, 640, 1386.667f},    // tall phone, match width
                      ScalerCase{1536, 2048, 1, 1.8f, 853.333f, 1137.778f},  // tablet, match height
                      ScalerCase{720, 1280, 0, 1.125f, 640, 1137.778f},
                      // Halfway: the geometric mean of the width and height ratios.
                      ScalerCase{1536, 2048, 0.5f, std::sqrt(2.4f * 1.8f), 1536 / std::sqrt(2.4f * 1.8f),
                                 2048 / std::sqrt(2.4f * 1.8f)}));

TEST_F(UiTest, ConstantPixelSizeIgnoresTheScreen) {
  SetScreen(1080, 2340);
  auto& canvas = MakeCanvas();
  canvas.gameObject().GetComponent<engine::CanvasScaler>()->scaleFactor = 2;
  EXPECT_FLOAT_EQ(canvas.scaleFactor(), 2);
  EXPECT_FLOAT_EQ(canvas.size().x, 540);
}

struct AnchorCase {
  const char* what;
  engine::Vector2 anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta;
  Rect screen;  // expected, in a 400 x 300 parent whose bottom-left is at (100, 200)
};

class AnchorTest : public UiTest, public ::testing::WithParamInterface<AnchorCase> {};

TEST_P(AnchorTest, PlacesTheRectangleInItsParent) {
  const AnchorCase c = GetParam();
  auto& canvas = MakeCanvas();
  auto& parent = MakeRect(&canvas.transform(), 100, 200, 400, 300, "Parent");
  auto& rt = static_cast<engine::RectTransform&>(engine::GameObject::CreateUI("Child", &parent).transform());
  rt.anchorMin = c.anchorMin;
  rt.anchorMax = c.anchorMax;
  rt.pivot = c.pivot;
  rt.anchoredPosition = c.anchoredPosition;
  rt.sizeDelta = c.sizeDelta;
  SCOPED_TRACE(c.what);
  ExpectRect(UILayout::GetScreenRect(rt), c.screen.x, c.screen.y, c.screen.width, c.screen.height);
  const Rect local = UILayout::GetLocalRect(rt);
  EXPECT_NEAR(local.x, -local.width * c.pivot.x, 1e-3f);
  EXPECT_NEAR(local.y, -local.height * c.pivot.y, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(
    Anchors, AnchorTest,
    ::testing::Values(
        AnchorCase{"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 50}, {250, 325, 100, 50}},
        AnchorCase{"centred, moved", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {20, -10}, {100, 50},
                   {270, 315, 100, 50}},
        AnchorCase{"top-left corner, pivot top-left", {0, 1}, {0, 1}, {0, 1}, {10, -10}, {80, 40},
                   {110, 450, 80, 40}},
        AnchorCase{"bottom-right, pivot bottom-right", {1, 0}, {1, 0}, {1, 0}, {-5, 5}, {60, 30},
                   {435, 205, 60, 30}},
        AnchorCase{"stretched with insets", {0, 0}, {1, 1}, {0.5f, 0.5f}, {5, 0}, {-20, -40},
                   {115, 220, 380, 260}},
        AnchorCase{"top bar stretched across", {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 60}, {100, 440, 400, 60}},
        AnchorCase{"left half", {0, 0}, {0.5f, 1}, {0, 0}, {0, 0}, {0, 0}, {100, 200, 200, 300}},
        AnchorCase{"pivot outside the rectangle", {0.5f, 0.5f}, {0.5f, 0.5f}, {2, 0}, {0, 0}, {50, 50},
                   {200, 350, 50, 50}}));

TEST_F(UiTest, StretchWithInsetsAndDepth) {
  auto& canvas = MakeCanvas();
  auto& parent = MakeRect(&canvas.transform(), 100, 200, 400, 300);
  auto& rt = static_cast<engine::RectTransform&>(engine::GameObject::CreateUI("Child", &parent).transform());
  rt.pivot = {0.2f, 0.9f};  // the insets hold whatever the pivot
  rt.Stretch(10, 20, 30, 40);
  ExpectRect(UILayout::GetScreenRect(rt), 110, 220, 360, 240);
  EXPECT_TRUE(rt.stretchesOverParent());
  rt.SetAnchoredPosition3D({1, 2, 220});
  EXPECT_EQ(rt.anchoredPosition3D(), (engine::Vector3{1, 2, 220}));
  EXPECT_EQ(rt.localPosition.z, 220);
}

TEST_F(UiTest, LocalPositionAddsToTheAnchoredPosition) {
  // Local-move tweens (the popups' slide) move interface elements too.
  auto& canvas = MakeCanvas();
  auto& rt = MakeRect(&canvas.transform(), 100, 100, 50, 50);
  rt.localPosition = {0, 30, 5};
  ExpectRect(UILayout::GetScreenRect(rt), 100, 130, 50, 50);
}

TEST_F(UiTest, ScaledAndRotatedElementsMapPointsBothWays) {
  SetScreen(1080, 2340);
  auto& canvas = engine::UiKit::CreateCanvas("Canvas", 0, {640, 1137.7778f}, 0);
  auto& rt = engine::UiKit::CreateRect("Box", &canvas.transform(), {0.5f, 0.5f}, {0, 0}, {100, 40});
  rt.localScale = {2, 2, 1};
  const float s = 1.6875f;
  ExpectRect(UILayout::GetScreenRect(rt), 540 - 100 * s, 1170 - 40 * s, 200 * s, 80 * s, 0.01f);
  rt.localRotation = engine::Quaternion::Euler(0, 0, 90);
  // Turned a quarter: the box now stands upright.
  const Rect turned = UILayout::GetScreenRect(rt);
  EXPECT_NEAR(turned.width, 80 * s, 0.05f);
  EXPECT_NEAR(turned.height, 200 * s, 0.05f);
  // The local point (50, 0) (right edge, middle) is now above the centre.
  const engine::Vector2 p = UILayout::LocalToScreen(rt).Apply({50, 0});
  EXPECT_NEAR(p.x, 540, 0.05f);
  EXPECT_NEAR(p.y, 1170 + 100 * s, 0.05f);
  const auto back = UILayout::ScreenToLocal(rt, p);
  ASSERT_TRUE(back.has_value());
  EXPECT_NEAR(back->x, 50, 1e-3f);
  EXPECT_NEAR(back->y, 0, 1e-3f);
  rt.localScale = {0, 0, 1};
  EXPECT_FALSE(UILayout::ScreenToLocal(rt, p).has_value());
}

}  // namespace
}  // namespace kelvora::ui_test
