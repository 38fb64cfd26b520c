// SPDX-License-Identifier: MIT
// Camera: the perspective view through which the 2.5D world is drawn, and the
// projection maths that map world points to screen pixels and back.
//
// View space: x right, y up, z forward along the camera's Transform (its
// local +z), in world units. Screen space: pixels with the origin at the
// bottom-left corner, y up; a screen point's z is its view depth.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

// A perspective projection frozen for one frame: camera pose plus output size.
struct CameraProjection {
  Vector3 position;
  Quaternion rotation;
  float fieldOfView = 60;  // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  int pixelWidth = 720;
  int pixelHeight = 1280;

  float aspect() const { return pixelHeight > 0 ? static_cast<float>(pixelWidth) / pixelHeight : 1.0f; }
  // Pixels per world unit at depth 1 (screen height / (2 tan(fov / 2))).
  float focalPixels() const;

  Vector3 WorldToView(Vector3 world) const;
  Vector3 ViewToWorld(Vector3 view) const;
  // Points at or behind the camera (view z <= 0) get z <= 0; their x, y are meaningless.
  Vector3 ViewToScreen(Vector3 view) const;
  Vector3 ScreenToView(Vector3 screenWithDepth) const;
  Vector3 WorldToScreenPoint(Vector3 world) const { return ViewToScreen(WorldToView(world)); }
  Vector3 ScreenToWorldPoint(Vector3 screenWithDepth) const { return ViewToWorld(ScreenToView(screenWithDepth)); }
};

class Camera final : public Component {
 public:
  float fieldOfView = 60;  // vertical, degrees, clamped to [1, 179] when used
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  Color backgroundColor = Color::FromRGBA8(25, 27, 38);

  // The enabled camera tagged "MainCamera", else the first enabled camera; null when none.
  static Camera* main();

  // The output size (the window, or the headless screen size).
  int pixelWidth() const;
  int pixelHeight() const;
  float aspect() const { return projection().aspect(); }

  // x, y in pixels (bottom-left origin, y up), z = depth along the view in world units.
  Vector3 WorldToScreenPoint(Vector3 world) const { return projection().WorldToScreenPoint(world); }
  // The world point at pixel (x, y) and view depth z.
  Vector3 ScreenToWorldPoint(Vector3 screenWithDepth) const { return projection().ScreenToWorldPoint(screenWithDepth); }

  CameraProjection projection() const;
};

}  // namespace engine
