// SPDX-License-Identifier: MIT
// The damage tracker of a surface that keeps its pixels: a frame is recorded as draw commands, and
// the pixels where it can differ from the frame before are found by comparing the two frames'
// commands. Plain arithmetic on rectangles; the back end turns the result into clips.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/render/painter.h"

namespace engine::detail {

class TextureStore;

// Pixels with a top-left origin.
struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PixelRect&) const = default;
};

bool Overlaps(const PixelRect& a, const PixelRect& b);
bool Contains(const PixelRect& outer, const PixelRect& inner);
// The overlap of two rectangles; null when they share no pixel.
std::optional<PixelRect> Intersect(const PixelRect& a, const PixelRect& b);
std::int64_t Area(const PixelRect& r);

// One recorded draw: everything its pixels depend on, and where they can fall.
struct DrawCommand {
  enum class Kind : std::uint8_t { Clear, Triangles };
  Kind kind = Kind::Triangles;
  BlendMode blend = BlendMode::Alpha;
  bool clipped = false;
  // Whether it draws the same pixels inside any smaller clip (flat fills and unscaled copies);
  // scaled copies and triangles may sample otherwise.
  bool clipExact = false;
  PixelRect clip;
  PixelRect bounds;
  Color color;  // of a Clear
  TextureStore* store = nullptr;
  std::uint32_t textureId = 0;
  std::uint64_t textureVersion = 0;
  int firstVertex = 0, vertexCount = 0;
  int firstIndex = 0, indexCount = 0;  // no indices: every three vertices make one triangle
  std::uint64_t hash = 0;
};

struct RecordedFrame {
  std::vector<DrawCommand> commands;
  std::vector<Vertex2D> vertices;
  std::vector<int> indices;

  // Starts the frame again: a clear of `bounds` (the whole surface) covers everything before it.
  void Clear(Color color, PixelRect bounds);
  // Appends `c` (its kind, blend, clip, texture and bounds set) with its own copy of the vertices
  // and indices (none: every three vertices make one triangle), and its hash.
  void Add(DrawCommand c, const Vertex2D* vertices, int vertexCount, const int* indices, int indexCount);
  void clear() {
    commands.clear();
    vertices.clear();
    indices.clear();
  }
};

// Whether command `a` of frame `fa` draws exactly what `b` of `fb` draws.
bool SameCommand(const RecordedFrame& fa, const DrawCommand& a, const RecordedFrame& fb, const DrawCommand& b);

// The pixels of a `width` x `height` surface that the change from `before` to `now` can touch (a
// few rectangles; none when nothing changed), or null when everything must be drawn again: a frame
// that does not start with a clear, a change over about half the surface, or draws that would
// have to be clipped where they sample differently.
std::optional<std::vector<PixelRect>> FrameDamage(const RecordedFrame& before, const RecordedFrame& now, int width,
                                                  int height);

}  // namespace engine::detail
