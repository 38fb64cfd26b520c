// SPDX-License-Identifier: MIT
// The world draw list: near-plane clipping, projection and back-to-front order.
#include "engine/render/world_renderer.h"

#include <algorithm>

#include "engine/core/runtime.h"

namespace engine {
namespace {

WorldVertex Lerp(const WorldVertex& a, const WorldVertex& b, float t) {
  return {Vector3::LerpUnclamped(a.view, b.view, t), Color::LerpUnclamped(a.color, b.color, t),
          Vector2::LerpUnclamped(a.uv, b.uv, t)};
}

// Sutherland-Hodgman against z >= near for one triangle; up to four vertices.
int ClipTriangle(const WorldVertex* in, float near, WorldVertex* out) {
  int n = 0;
  for (int i = 0; i < 3; ++i) {
    const WorldVertex& a = in[i];
    const WorldVertex& b = in[(i + 1) % 3];
    const bool aIn = a.view.z >= near, bIn = b.view.z >= near;
    if (aIn) out[n++] = a;
    if (aIn != bIn) out[n++] = Lerp(a, b, (near - a.view.z) / (b.view.z - a.view.z));
  }
  return n;
}

}  // namespace

void WorldDrawList::Add(int sortingOrder, float depth, const Texture& texture, std::span<const WorldVertex> vertices,
                        std::span<const int> indices, BlendMode blend) {
  const float near = projection_.nearClipPlane, far = projection_.farClipPlane;
  const int firstIndex = static_cast<int>(indices_.size());
  const int count = static_cast<int>(vertices.size());
  auto emit = [&](const WorldVertex& v) {
    const Vector3 s = projection_.ViewToScreen(v.view);
    vertices_.push_back({{s.x, s.y}, v.color, v.uv});
    return static_cast<int>(vertices_.size()) - 1;
  };
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    const int i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
    if (i0 < 0 || i1 < 0 || i2 < 0 || i0 >= count || i1 >= count || i2 >= count) continue;
    const WorldVertex tri[3] = {vertices[i0], vertices[i1], vertices[i2]};
    if (tri[0].view.z > far && tri[1].view.z > far && tri[2].view.z > far) continue;
    if (tri[0].view.z >= near && tri[1].view.z >= near && tri[2].view.z >= near) {
      const int a = emit(tri[0]), b = emit(tri[1]), c = emit(tri[2]);
      indices_.insert(indices_.end(), {a, b, c});
      continue;
    }
    WorldVertex clipped[4];
    const int n = ClipTriangle(tri, near, clipped);
    if (n < 3) continue;
    const int first = emit(clipped[0]);
    int prev = emit(clipped[1]);
    for (int k = 2; k < n; ++k) {
      const int cur = emit(clipped[k]);
      indices_.insert(indices_.end(), {first, prev, cur});
      prev = cur;
    }
  }
  const int indexCount = static_cast<int>(indices_.size()) - firstIndex;
  if (indexCount == 0) return;
  WorldDrawItem item;
  item.sortingOrder = sortingOrder;
  item.depth = depth;
  item.sequence = sequence_++;
  item.texture = texture;
  item.blend = blend;
  item.firstIndex = firstIndex;
  item.indexCount = indexCount;
  items_.push_back(std::move(item));
}

void WorldDrawList::Sort() {
  std::sort(items_.begin(), items_.end(), [](const WorldDrawItem& a, const WorldDrawItem& b) {
    if (a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
    if (a.depth != b.depth) return a.depth > b.depth;
    return a.sequence < b.sequence;
  });
}

void WorldDrawList::Clear() {
  items_.clear();
  vertices_.clear();
  indices_.clear();
  sequence_ = 0;
}

void WorldDrawList::ScaleAlphaFrom(std::size_t firstVertex, float factor) {
  for (std::size_t i = firstVertex; i < vertices_.size(); ++i) vertices_[i].color.a *= factor;
}

WorldDrawList CollectWorld(const CameraProjection& projection, std::span<const WorldRenderer* const> skip) {
  WorldDrawList list(projection);
  if (Runtime::Current()) {
    for (WorldRenderer* r : FindObjectsOfType<WorldRenderer>()) {
      if (!r->enabled() || std::binary_search(skip.begin(), skip.end(), r, std::less<>{})) continue;
      r->Draw(list);
    }
  }
  list.Sort();
  return list;
}

}  // namespace engine
