// SPDX-License-Identifier: MIT
// The 2D drawing API used by overlay layers (the interface toolkit, debug
// overlays): coloured and textured triangles, rectangles, rounded rectangles,
// circles, clip rectangles and blend modes, drawn in screen pixels.
//
// Coordinates are pixels with the origin at the bottom-left corner of the
// screen and y pointing up, the same convention as input and
// Camera::WorldToScreenPoint. Texture coordinates have (0, 0) at the
// top-left of the image and (1, 1) at its bottom-right.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/texture.h"

namespace engine {

namespace detail {
class Backend;
}

struct Vertex2D {
  Vector2 position;  // screen pixels, bottom-left origin
  Color color = Color::white();
  Vector2 uv;  // ignored when drawing without a texture
};

// An axis-aligned rectangle; (x, y) is its bottom-left corner.
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  float xMax() const { return x + width; }
  float yMax() const { return y + height; }
  bool Contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
  // The overlap of two rectangles; empty (zero size) when they do not meet.
  static Rect Intersect(const Rect& a, const Rect& b);
  bool operator==(const Rect&) const = default;
};

enum class BlendMode {
  None,      // replaces the destination
  Alpha,     // ordinary transparency (the default)
  Additive,  // adds light: glows, sparks
  Multiply,  // darkens: shadows, tints
};

// Appends a rounded rectangle as a triangle fan (centre first) to `vertices` and
// `indices`. The radius is clamped to half the shorter side; uv spans the
// rectangle (0,0 top-left .. 1,1 bottom-right) so a texture can be mapped onto it.
// `segmentsPerCorner` <= 0 picks a count from the radius.
void TessellateRoundedRect(const Rect& rect, float radius, Color color, std::vector<Vertex2D>& vertices,
                           std::vector<int>& indices, int segmentsPerCorner = 0);

// Appends a filled circle (fan); `segments` <= 0 picks a count from the radius.
void TessellateCircle(Vector2 centre, float radius, Color color, std::vector<Vertex2D>& vertices,
                      std::vector<int>& indices, int segments = 0);

// Draws into the frame being rendered. Painters are made by the renderer and
// passed to overlay layers; they are only valid during that call. Every draw
// uses the current blend mode and is clipped to the current clip rectangle.
class Painter {
 public:
  // Size of the frame in pixels.
  int width() const { return width_; }
  int height() const { return height_; }

  void SetBlendMode(BlendMode mode) { blend_ = mode; }
  BlendMode blendMode() const { return blend_; }

  // Triangles: with indices, three per triangle into `vertices`; without, every
  // three vertices make one. An invalid texture draws untextured.
  void DrawTriangles(std::span<const Vertex2D> vertices, std::span<const int> indices = {},
                     const Texture& texture = {});
  void FillRect(const Rect& rect, Color color);
  // Draws the `uv` part of `texture` (whole texture by default) into `dest`, tinted.
  void DrawTexture(const Texture& texture, const Rect& dest, Color tint = Color::white(),
                   const Rect& uv = {0, 0, 1, 1});
  void FillRoundedRect(const Rect& rect, float radius, Color color);
  void FillCircle(Vector2 centre, float radius, Color color);

  // Clip rectangles nest: each push intersects with the current one. Pops
  // without a matching push are ignored.
  void PushClip(const Rect& rect);
  void PopClip();
  // The current clip rectangle; none when drawing is unclipped.
  std::optional<Rect> clipRect() const;

  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;
  ~Painter();

 private:
  friend class Renderer;
  Painter(detail::Backend& backend, int width, int height);
  void ApplyClip();

  detail::Backend& backend_;
  int width_;
  int height_;
  BlendMode blend_ = BlendMode::Alpha;
  std::vector<Rect> clips_;
  std::vector<Vertex2D> scratch_;
  std::vector<int> scratchIndices_;
};

}  // namespace engine
