// SPDX-License-Identifier: MIT
// Transform: position, rotation and scale of a GameObject relative to its
// parent, the parent/child tree, and local/world conversions. RectTransform
// adds the layout fields of interface elements.
#pragma once

#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

class Transform : public Component {
 public:
  Vector3 localPosition;
  Quaternion localRotation;
  Vector3 localScale = Vector3::one();

  Transform* parent() const { return parent_; }
  // Moves the object under `parent` (null: to the root). With worldPositionStays
  // the world position, rotation and scale are kept.
  void SetParent(Transform* parent, bool worldPositionStays = true);

  int childCount() const { return static_cast<int>(children_.size()); }
  Transform* GetChild(int index) const;
  const std::vector<Transform*>& children() const { return children_; }
  // A direct child by name; "a/b" walks down the tree.
  Transform* Find(std::string_view path) const;
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling();
  Transform* root();

  Vector3 position() const;
  void SetPosition(Vector3 world);
  Quaternion rotation() const;
  void SetRotation(Quaternion world);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void SetEulerAngles(Vector3 degrees) { SetRotation(Quaternion::Euler(degrees)); }
  Vector3 localEulerAngles() const { return localRotation.eulerAngles(); }
  void SetLocalEulerAngles(Vector3 degrees) { localRotation = Quaternion::Euler(degrees); }
  // World scale, ignoring skew from rotated, non-uniformly scaled parents.
  Vector3 lossyScale() const;

  Vector3 TransformPoint(Vector3 local) const;
  Vector3 InverseTransformPoint(Vector3 world) const;
  Vector3 TransformDirection(Vector3 local) const { return rotation() * local; }
  Vector3 InverseTransformDirection(Vector3 world) const { return rotation().Inverse() * world; }
  void Translate(Vector3 worldDelta) { SetPosition(position() + worldDelta); }
  void Rotate(Vector3 eulerDegrees) { localRotation = localRotation * Quaternion::Euler(eulerDegrees); }

  Vector3 forward() const { return rotation() * Vector3::forward(); }
  Vector3 up() const { return rotation() * Vector3::up(); }
  Vector3 right() const { return rotation() * Vector3::right(); }

  bool IsChildOf(const Transform& ancestor) const;

 private:
  friend class GameObject;
  friend class Runtime;
  void DetachFromParent();

  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
};

// Layout of an interface element inside its parent rectangle, in canvas units.
// The anchors are fractions of the parent's rectangle; the element's size is
// the anchors' span plus sizeDelta, and its pivot sits at the anchors' pivot
// point plus anchoredPosition. localPosition x/y add to anchoredPosition (so
// local-move tweens move interface elements too) and localPosition.z is the
// element's depth; engine/ui (layout.h) turns all this into rectangles.
class RectTransform final : public Transform {
 public:
  Vector2 anchorMin{0.5f, 0.5f};
  Vector2 anchorMax{0.5f, 0.5f};
  Vector2 pivot{0.5f, 0.5f};
  Vector2 anchoredPosition;
  Vector2 sizeDelta{100, 100};

  // The anchored position with the depth (localPosition.z) as z.
  Vector3 anchoredPosition3D() const { return {anchoredPosition.x, anchoredPosition.y, localPosition.z}; }
  void SetAnchoredPosition3D(Vector3 p) {
    anchoredPosition = {p.x, p.y};
    localPosition.z = p.z;
  }
  // Stretches over the whole parent with the given insets (0: fills it exactly).
  void Stretch(float left = 0, float bottom = 0, float right = 0, float top = 0) {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    anchoredPosition = {left + (-(left + right)) * pivot.x, bottom + (-(bottom + top)) * pivot.y};
    sizeDelta = {-(left + right), -(bottom + top)};
  }
  bool stretchesOverParent() const { return anchorMin == Vector2{0, 0} && anchorMax == Vector2{1, 1}; }
};

}  // namespace engine
