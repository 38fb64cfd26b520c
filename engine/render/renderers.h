// SPDX-License-Identifier: MIT
// The world's drawables: sprites, shaded balls, rings seen in perspective and
// flat world-space rectangles (floors, lanes).
#pragma once

#include <optional>

#include "engine/render/world_renderer.h"

namespace engine {

// A textured or plain-coloured rectangle at the object's position, facing the
// camera (billboard) or lying in the object's local XY plane.
class SpriteRenderer final : public WorldRenderer {
 public:
  Texture sprite;  // none: a plain rectangle of `color`
  Color color = Color::white();
  Vector2 size{1, 1};  // world units, times the object's scale
  bool billboard = true;
  BlendMode blend = BlendMode::Alpha;  // Additive for glows, Multiply for shadows
  void Draw(WorldDrawList& list) const override;
};

// A ball: a disc shaded as a lit sphere (diffuse, ambient, a specular
// highlight), with optional seam lines that turn with the object.
class SphereRenderer final : public WorldRenderer {
 public:
  float radius = 0.5f;  // world units, times the object's largest scale
  Color color = Color::FromRGBA8(240, 120, 40);
  Color highlightColor = Color::white();
  Vector3 lightDirection{-0.5f, 0.8f, -0.6f};  // world direction towards the light
  float ambient = 0.35f;
  float shininess = 24;
  bool seams = false;
  Color seamColor = Color::FromRGBA8(40, 20, 10);
  float seamWidth = 0.035f;  // world units
  void Draw(WorldDrawList& list) const override;
};

// A torus lying in the object's local XZ plane (its hole faces local +y),
// tessellated in 3D so it reads correctly in perspective. Each quad is sorted
// on its own, so a ball can pass through the ring.
class RingRenderer final : public WorldRenderer {
 public:
  float radius = 1;          // from the centre to the middle of the tube
  float thickness = 0.12f;   // radius of the tube
  int segments = 48;         // around the ring, clamped to [8, 256]
  int sides = 12;            // around the tube, clamped to [3, 64]
  Color color = Color::FromRGBA8(230, 60, 60);
  Vector3 lightDirection{-0.5f, 0.8f, -0.6f};
  float ambient = 0.35f;
  void Draw(WorldDrawList& list) const override;
};

// A world-space rectangle: in the object's local XZ plane when horizontal
// (width along x, length along z: a floor), else in its XY plane (a wall).
// It is subdivided so textures keep their perspective.
class QuadRenderer final : public WorldRenderer {
 public:
  Vector2 size{1, 1};  // width, length (or height) in world units, times the object's scale
  bool horizontal = true;
  Color color = Color::white();
  // When set, the colour at the far (top) edge, shading to `color` at the near one: a floor
  // fading into the dark.
  std::optional<Color> farColor;
  Texture texture;
  int subdivisions = 8;  // cells per side, clamped to [1, 64]
  BlendMode blend = BlendMode::Alpha;
  void Draw(WorldDrawList& list) const override;
};

}  // namespace engine
