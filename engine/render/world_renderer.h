// SPDX-License-Identifier: MIT
// The base of everything drawn in the 2.5D world, and the draw list that
// collects their triangles in view space, clips them at the near plane,
// projects them and orders them back to front.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/component.h"
#include "engine/render/camera.h"
#include "engine/render/painter.h"
#include "engine/render/texture.h"

namespace engine {

struct WorldVertex {
  Vector3 view;  // view-space position
  Color color = Color::white();
  Vector2 uv;
};

// One sortable piece of the world: a mesh with one texture.
struct WorldDrawItem {
  int sortingOrder = 0;
  float depth = 0;       // view depth; larger draws earlier
  std::uint64_t sequence = 0;  // collection order, breaks ties
  Texture texture;
  BlendMode blend = BlendMode::Alpha;
  int firstIndex = 0;    // into WorldDrawList::indices()
  int indexCount = 0;
};

class WorldDrawList {
 public:
  explicit WorldDrawList(const CameraProjection& projection) : projection_(projection) {}
  const CameraProjection& projection() const { return projection_; }

  // Adds a triangle mesh given in view space (three indices per triangle).
  // Triangles are clipped at the near plane; those wholly beyond the far
  // plane are dropped. Nothing is added when nothing is left.
  void Add(int sortingOrder, float depth, const Texture& texture, std::span<const WorldVertex> vertices,
           std::span<const int> indices, BlendMode blend = BlendMode::Alpha);

  // Orders items: lower sortingOrder first, then farther first, then in the order added.
  void Sort();

  const std::vector<WorldDrawItem>& items() const { return items_; }
  // Projected vertices, screen pixels with the bottom-left origin.
  const std::vector<Vertex2D>& vertices() const { return vertices_; }
  const std::vector<int>& indices() const { return indices_; }
  // Multiplies the alpha of the projected vertices from `firstVertex` on by `factor`: what was
  // added since then drawn at another strength.
  void ScaleAlphaFrom(std::size_t firstVertex, float factor);
  void Clear();

 private:
  CameraProjection projection_;
  std::vector<WorldDrawItem> items_;
  std::vector<Vertex2D> vertices_;
  std::vector<int> indices_;
  std::uint64_t sequence_ = 0;
};

// A component that draws itself into the world. Drawn when enabled and its
// object is active, through the main camera.
class WorldRenderer : public Component {
 public:
  // Coarse order before depth: floors low, effects high.
  int sortingOrder = 0;
  virtual void Draw(WorldDrawList& list) const = 0;
};

// Collects every active world renderer of the loaded scenes for `projection`,
// sorted back to front, leaving out those in `skip` (sorted by address).
WorldDrawList CollectWorld(const CameraProjection& projection, std::span<const WorldRenderer* const> skip = {});

}  // namespace engine
