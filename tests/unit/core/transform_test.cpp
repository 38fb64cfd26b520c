// SPDX-License-Identifier: MIT
// Parent/child transforms and local/world conversions.
#include <gtest/gtest.h>

#include "engine/core/runtime.h"

using namespace engine;

namespace {

void ExpectNear(Vector3 a, Vector3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST(TransformTest, WorldFollowsParentTranslationRotationAndScale) {
  Runtime rt;
  auto& parent = GameObject::Create("p");
  parent.transform().localPosition = {10, 0, 0};
  parent.transform().localRotation = Quaternion::Euler(0, 90, 0);  // +z turns to +x
  parent.transform().localScale = {2, 2, 2};
  auto& child = GameObject::Create("c", &parent.transform());
  child.transform().localPosition = {0, 0, 1};
  ExpectNear(child.transform().position(), {12, 0, 0});
  ExpectNear(parent.transform().InverseTransformPoint({12, 0, 0}), {0, 0, 1});
  ExpectNear(child.transform().lossyScale(), {2, 2, 2});

  child.transform().SetPosition({10, 4, 0});
  ExpectNear(child.transform().localPosition, {0, 2, 0});
}

TEST(TransformTest, ReparentingKeepsTheWorldPoseUnlessAskedNotTo) {
  Runtime rt;
  auto& a = GameObject::Create("a");
  a.transform().localPosition = {5, 5, 5};
  auto& b = GameObject::Create("b");
  b.transform().localPosition = {1, 2, 3};
  b.transform().SetParent(&a.transform());
  ExpectNear(b.transform().position(), {1, 2, 3});
  ExpectNear(b.transform().localPosition, {-4, -3, -2});
  auto& c = GameObject::Create("c");
  c.transform().localPosition = {1, 0, 0};
  c.transform().SetParent(&a.transform(), false);
  ExpectNear(c.transform().position(), {6, 5, 5});
  EXPECT_EQ(a.transform().childCount(), 2);
  EXPECT_EQ(c.transform().GetSiblingIndex(), 1);
  c.transform().SetAsFirstSibling();
  EXPECT_EQ(a.transform().GetChild(0), &c.transform());
  // A parent cannot become its own descendant's child.
  a.transform().SetParent(&b.transform());
  EXPECT_EQ(a.transform().parent(), nullptr);
}

TEST(TransformTest, FindWalksPathsAndEulerAnglesRoundTrip) {
  Runtime rt;
  auto& root = GameObject::Create("root");
  auto& mid = GameObject::Create("mid", &root.transform());
  auto& leaf = GameObject::Create("leaf", &mid.transform());
  EXPECT_EQ(root.transform().Find("mid/leaf"), &leaf.transform());
  EXPECT_EQ(root.transform().Find("leaf"), nullptr);
  const Vector3 e{30, 45, 60};
  ExpectNear(Quaternion::Euler(e).eulerAngles(), e);
  ExpectNear(Quaternion::Euler(0, 0, 90) * Vector3{1, 0, 0}, {0, 1, 0});
}

}  // namespace
