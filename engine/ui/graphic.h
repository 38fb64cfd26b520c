// SPDX-License-Identifier: MIT
// Graphic: the base of everything a canvas draws (images, raw images, text),
// with its colour, its raycast flag and the draw context it paints through;
// UiImage (sprite or shape, sliced, filled horizontal/vertical/radial) and
// RawImage (a texture with a uv rectangle).
#pragma once

#include <optional>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/transform.h"
#include "engine/render/painter.h"
#include "engine/render/texture.h"
#include "engine/ui/layout.h"

namespace engine {

class UiSystem;
struct SpriteBorder;

// What a graphic paints through while its canvas draws: its rectangle in its
// own space (canvas units), the transform to pixels and the accumulated
// opacity of its canvas groups. Helpers take rectangles in the graphic's space.
class UiDrawContext {
 public:
  UiDrawContext(Painter& painter, UiSystem& ui, const Rect& rect, const Affine2D& toScreen, float alpha)
      : painter_(painter), ui_(ui), rect_(rect), toScreen_(toScreen), alpha_(alpha) {}

  Painter& painter() const { return painter_; }
  UiSystem& ui() const { return ui_; }
  const Rect& rect() const { return rect_; }
  const Affine2D& toScreen() const { return toScreen_; }
  float alpha() const { return alpha_; }
  // Screen pixels per canvas unit at this element.
  float pixelsPerUnit() const { return toScreen_.maxScale(); }
  Color Fade(Color c) const { return c.WithAlpha(c.a * alpha_); }

  void FillRect(const Rect& local, Color color) const;
  // A vertical gradient from `bottom` to `top`.
  void FillGradient(const Rect& local, Color bottom, Color top) const;
  // uv: (0,0) top-left .. (1,1) bottom-right of the texture.
  void DrawTexture(const Texture& texture, const Rect& local, const Rect& uv, Color color) const;
  // Antialiased rounded rectangle (radius in canvas units).
  void FillRoundedRect(const Rect& local, float radius, Color color) const;
  // The rim of a rounded rectangle, `width` canvas units wide, inside its edge.
  void StrokeRoundedRect(const Rect& local, float radius, float width, Color color) const;
  // A soft shadow around a rounded rectangle: `blur` canvas units of falloff.
  void DrawShadow(const Rect& local, float radius, float blur, Color color) const;
  // Nine-slice of `texture`: `border` (left, bottom, right, top) in texture
  // pixels, drawn `borderScale` canvas units per texture pixel.
  void DrawSliced(const Texture& texture, const Rect& local, const Rect& uv, const SpriteBorder& border,
                  float borderScale, Color color) const;
  // A triangle fan in local space around its first point, uv from `uvOf` the rect.
  void FillFan(const std::vector<Vector2>& points, const Texture& texture, const Rect& uvRect, const Rect& uvOf,
               Color color) const;

 private:
  // Screen pixel edges (bottom-left origin) of a local rectangle.
  struct PixelBox {
    int left, bottom, right, top;
  };
  // Where `local` lands in whole pixels; none when the element is rotated or mirrored.
  std::optional<PixelBox> UprightPixels(const Rect& local) const;
  // The four `corner`-sized corners of `box` from a mask made for `pixels`
  // (its corner size in texels), and the straight `strips` between them;
  // `screen`: `box` and `strips` are in screen pixels, else in local units.
  void CornersAndStrips(const Texture& mask, const Rect& box, float corner, float pixels, const Rect* strips,
                        int stripCount, Color c, bool screen) const;
  // DrawShadow for an unrotated element whose shape covers `shape`.
  void DrawUprightShadow(const PixelBox& shape, int radiusPx, int blurPx, Color c) const;
  void Grid(const Texture& texture, const float* xs, const float* ys, const float* us, const float* vs,
            Color color, bool skipCentre = false) const;
  Painter& painter_;
  UiSystem& ui_;
  Rect rect_;
  Affine2D toScreen_;
  float alpha_;
};

class Graphic : public Component {
 public:
  Color color = Color::white();
  // Whether taps stop at this graphic (and go to the handlers at or above it).
  bool raycastTarget = true;

  RectTransform& rectTransform() const;
  // Multiplies `color` when drawing; set by a Selectable's colour transition,
  // so tweens of `color` and the pressed look do not fight.
  Color tint = Color::white();
  Color drawColor() const {
    return {color.r * tint.r, color.g * tint.g, color.b * tint.b, color.a * tint.a};
  }

  // Paints the graphic; `ctx.rect()` is its rectangle.
  virtual void OnDraw(const UiDrawContext& ctx) = 0;
  // Whether a point in the graphic's own space hits it (default: inside its rectangle).
  virtual bool HitTest(Vector2 local, const Rect& rect) const { return rect.Contains(local); }
};

// A nine-slice border: left, bottom, right, top, in texture pixels.
struct SpriteBorder {
  float left = 0, bottom = 0, right = 0, top = 0;
  bool empty() const { return left <= 0 && bottom <= 0 && right <= 0 && top <= 0; }
};

// A picture from part of a texture, with an optional nine-slice border.
struct Sprite {
  Texture texture;
  Rect uv{0, 0, 1, 1};
  SpriteBorder border;  // empty: not sliceable
  explicit operator bool() const { return texture.valid(); }
};

class UiImage : public Graphic {
 public:
  enum class Type { Simple, Sliced, Filled };
  enum class FillMethod { Horizontal, Vertical, Radial360 };
  // Horizontal: 0 left, 1 right. Vertical: 0 bottom, 1 top. Radial: 0 bottom,
  // 1 right, 2 top, 3 left (where the fill starts).
  using FillOrigin = int;

  // Without a sprite the image is a solid shape in `color`.
  Sprite sprite;
  Type type = Type::Simple;
  FillMethod fillMethod = FillMethod::Horizontal;
  FillOrigin fillOrigin = 0;
  float fillAmount = 1;  // 0..1
  bool fillClockwise = true;
  bool preserveAspect = false;
  // Canvas units per sprite pixel for sliced borders.
  float pixelsPerUnitMultiplier = 1;

  // Shapes (no sprite): rounded corners and a soft drop shadow (both canvas units).
  float cornerRadius = 0;
  float shadowBlur = 0;
  Vector2 shadowOffset{0, -6};
  Color shadowColor = Color(0, 0, 0, 0.45f);
  // When set, a vertical gradient from `color` (top) to this (bottom); square corners only.
  std::optional<Color> gradientBottom;
  // A thin line just inside the edge, drawn over the fill (shapes only); width 0: none.
  float outlineWidth = 0;
  Color outlineColor = Color(1, 1, 1, 0.08f);

  void OnDraw(const UiDrawContext& ctx) override;
  // Sprite size in canvas units (texture pixels × uv), or zero.
  Vector2 preferredSize() const;
  void SetNativeSize();

 private:
  void DrawFilled(const UiDrawContext& ctx, const Rect& r, Color c) const;
};

class RawImage : public Graphic {
 public:
  Texture texture;
  Rect uvRect{0, 0, 1, 1};
  void OnDraw(const UiDrawContext& ctx) override;
};

// A filled shape drawn from its rectangle: a five-pointed star or a play triangle (pointing
// right), with an optional rim and an edge softened over about a pixel.
class UiShape : public Graphic {
 public:
  enum class Kind { Star, PlayTriangle };
  Kind kind = Kind::Star;
  float innerRatio = 0.5f;  // star: inner radius over outer radius
  float outlineWidth = 0;   // canvas units; 0: no rim
  Color outlineColor = Color(0, 0, 0, 0.35f);

  void OnDraw(const UiDrawContext& ctx) override;
  // The shape's corners in the space of `rect`, centre first (a triangle fan), grown outwards by
  // `grow` units (negative: shrunk).
  static std::vector<Vector2> Fan(Kind kind, const Rect& rect, float innerRatio, float grow);
};

}  // namespace engine
