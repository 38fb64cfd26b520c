// SPDX-License-Identifier: MIT
// Perspective projection between world, view and screen space.
#include "engine/render/camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/runtime.h"
#include "engine/render/renderer.h"

namespace engine {
namespace {
// Keeps points on the camera plane from dividing by zero.
constexpr float kMinDepth = 1e-6f;

float SafeDepth(float z) { return std::fabs(z) < kMinDepth ? (z < 0 ? -kMinDepth : kMinDepth) : z; }
}  // namespace

float CameraProjection::focalPixels() const {
  const float fov = std::clamp(fieldOfView, 1.0f, 179.0f) * kDeg2Rad;
  return pixelHeight * 0.5f / std::tan(fov * 0.5f);
}

Vector3 CameraProjection::WorldToView(Vector3 world) const { return rotation.Inverse() * (world - position); }

Vector3 CameraProjection::ViewToWorld(Vector3 view) const { return position + rotation * view; }

Vector3 CameraProjection::ViewToScreen(Vector3 view) const {
  const float f = focalPixels();
  const float z = SafeDepth(view.z);
  return {pixelWidth * 0.5f + view.x * f / z, pixelHeight * 0.5f + view.y * f / z, view.z};
}

Vector3 CameraProjection::ScreenToView(Vector3 screen) const {
  const float f = focalPixels();
  return {(screen.x - pixelWidth * 0.5f) * screen.z / f, (screen.y - pixelHeight * 0.5f) * screen.z / f, screen.z};
}

Camera* Camera::main() {
  if (!Runtime::Current()) return nullptr;
  Camera* first = nullptr;
  for (Camera* c : FindObjectsOfType<Camera>()) {
    if (!c->enabled()) continue;
    if (c->CompareTag("MainCamera")) return c;
    if (!first) first = c;
  }
  return first;
}

int Camera::pixelWidth() const { return Screen::width(); }
int Camera::pixelHeight() const { return Screen::height(); }

CameraProjection Camera::projection() const {
  CameraProjection p;
  p.position = transform().position();
  p.rotation = transform().rotation();
  p.fieldOfView = fieldOfView;
  p.nearClipPlane = std::max(nearClipPlane, 1e-4f);
  p.farClipPlane = std::max(farClipPlane, p.nearClipPlane);
  p.pixelWidth = pixelWidth();
  p.pixelHeight = pixelHeight();
  return p;
}

}  // namespace engine
