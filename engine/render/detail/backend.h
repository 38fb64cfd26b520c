// SPDX-License-Identifier: MIT
// The SDL side of the renderer: a window or an offscreen surface with its SDL
// renderer, and the uploaded copies of the textures. Only render .cpp files
// include this header.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/result.h"
#include "engine/render/detail/frame_damage.h"
#include "engine/render/detail/texture_store.h"
#include "engine/render/painter.h"

namespace engine::detail {

// An axis-aligned rectangle of one colour whose texture (if any) is mapped without rotation: the
// shape of most interface quads and every label, which the software renderer's fill and blit
// routines draw far faster than triangles.
struct AxisQuad {
  float x0, y0, x1, y1;  // bottom-left origin
  float u0, v0, u1, v1;  // uv at (x0, y1) top-left and (x1, y0) bottom-right
  Color color;
};

class Backend {
 public:
  // How a window is drawn. Software: SDL's software renderer into the window's own surface,
  // which keeps its pixels, so a frame draws and sends to the display only what changed.
  // OpenGL: SDL's OpenGL renderer (hardware, or Mesa's software rasteriser), every changed
  // frame drawn in full; a frame that changed nothing is neither drawn nor presented.
  enum class WindowKind { Software, OpenGL };
  // A window drawn as `kind` asks; OpenGL falls back to software when it cannot be had.
  struct WindowRequest {
    std::string title;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, width = 0, height = 0;
    bool resizable = true, vsync = true, fullscreen = false;
    WindowKind kind = WindowKind::Software;
    const std::uint8_t* iconRgba = nullptr;  // iconWidth x iconHeight x 4, or null
    int iconWidth = 0, iconHeight = 0;
  };
  static Result<std::unique_ptr<Backend>> CreateWindowed(const WindowRequest& request);
  // An RGBA surface with a software renderer.
  static Result<std::unique_ptr<Backend>> CreateOffscreen(int width, int height);
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  bool windowed() const { return window_ != nullptr; }
  // Whether the target keeps its pixels between frames; an OpenGL window's buffers do not.
  bool keepsPixels() const { return keepsPixels_; }
  // The SDL renderer's name ("software", "opengl", ...).
  std::string rendererName() const;
  // The window's pixels were lost on the display (uncovered, restored): the next Present sends
  // them all again.
  void RepaintWindow() { presentAll_ = true; }
  SDL_Window* window() const { return window_; }
  SDL_Renderer* renderer() const { return renderer_; }
  int width() const;
  int height() const;
  // Remakes the offscreen surface at a new size (textures are re-uploaded).
  Status ResizeOffscreen(int width, int height);

  // A frame is recorded, not drawn, until EndFrame: Clear starts it, the
  // draws follow with the blend mode and clip current at each.
  void Clear(Color color);
  void SetBlend(BlendMode mode);
  // Clip in top-left-origin pixels; null: none.
  void SetClip(const SDL_Rect* rect);
  // Vertices in bottom-left-origin pixels; flipped here.
  void Geometry(TextureStore* store, std::uint32_t textureId, const Vertex2D* vertices, int vertexCount,
                const int* indices, int indexCount);
  // The same in two steps, for many draws sharing one vertex array: hand
  // the vertices over once, then draw subsets by index.
  void PrepareVertices(const Vertex2D* vertices, int vertexCount);
  void DrawPrepared(TextureStore* store, std::uint32_t textureId, const int* indices, int indexCount);
  // Draws the recorded frame. A surface that keeps its pixels from one frame
  // to the next (offscreen, or a software window) has only the pixels that
  // the difference between this frame and the last one can touch drawn
  // again; an OpenGL window (whose buffers are not kept) is drawn in full
  // when anything changed, and not at all otherwise.
  void EndFrame();
  // The next frame is drawn in full.
  void Invalidate() { previousValid_ = false; }
  // Pixels drawn again by the last EndFrame (the whole surface for a full redraw).
  std::int64_t lastRedrawnPixels() const { return lastRedrawn_; }
  // RGBA of what has been drawn so far: the whole surface, or `area` (top-left origin) of it.
  Status ReadPixels(std::vector<std::uint8_t>& rgba, const PixelRect* area = nullptr);
  // Shows the drawn frame in the window: a software window sends only the changed pixels.
  void Present();
  // Frees uploaded copies of textures the store no longer has.
  void Forget(std::uint32_t textureId);

 private:
  Backend() = default;
  SDL_Texture* Upload(TextureStore& store, std::uint32_t id);
  // The uploaded copy of `id` in the target surface's own pixel layout, made or brought up to
  // date; null when it cannot be made.
  SDL_Texture* SurfaceFormatCopy(TextureStore& store, std::uint32_t id);
  void Record(TextureStore* store, std::uint32_t textureId, const Vertex2D* vertices, int vertexCount,
              const int* indices, int indexCount);
  // Draws `command` limited to `limit` (null: its own clip only).
  void Replay(const DrawCommand& command, const PixelRect* limit);
  void DrawTriangles(TextureStore* store, std::uint32_t textureId, const Vertex2D* vertices, int vertexCount,
                     const int* indices, int indexCount);
  // Adds `src` of `picture` (unscaled) to the surface at `dst`, within the clip, as the software
  // renderer's additive copy does, tinted by r, g, b, a; false when the surface is not one it can
  // write (the renderer then draws it).
  bool AddPicture(const TextureData& picture, const SDL_Rect& src, const SDL_Rect& dst, Uint8 r, Uint8 g, Uint8 b,
                  Uint8 a);
  // False when the quad needs the general triangle path.
  bool DrawAxisQuad(TextureStore* store, std::uint32_t textureId, const AxisQuad& quad);

  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  bool ownsVideo_ = false;
  bool keepsPixels_ = true;  // the target keeps its pixels between frames (not an OpenGL window)
  bool presentAll_ = true;
  std::vector<SDL_Rect> presentRects_;  // what the last EndFrame changed
  BlendMode blend_ = BlendMode::Alpha;
  bool clipped_ = false;
  PixelRect clip_;
  // A texture's pixels multiplied by a colour once, for a software renderer: its copies with a
  // colour or alpha applied at each pixel are many times slower than plain ones.
  struct Tinted {
    std::uint32_t rgba = 0;
    std::uint64_t version = 0;
    std::uint64_t lastUsed = 0;  // frame
    SDL_Texture* texture = nullptr;
  };
  struct Uploaded {
    SDL_Texture* texture = nullptr;
    std::uint64_t version = 0;
    std::vector<Tinted> tinted;  // the most recently used few
    SDL_Texture* sameFormat = nullptr;  // in the surface's layout, made when first copied as it is
    std::uint64_t sameFormatVersion = 0;
  };
  // The uploaded copy of `id` multiplied by the colour, made or brought up to date; null when it
  // cannot be made.
  SDL_Texture* TintedCopy(TextureStore& store, std::uint32_t id, Uint8 r, Uint8 g, Uint8 b, Uint8 a);
  static void Release(Uploaded& u);
  std::uint64_t frameCount_ = 0;
  std::vector<std::uint8_t> tintPixels_;
  // The pixel layout of the surface drawn on (textures are RGBA bytes).
  Uint32 surfaceFormat_ = SDL_PIXELFORMAT_RGBA32;
  std::vector<std::uint8_t> converted_;
  std::unordered_map<std::uint32_t, Uploaded> uploaded_;
  std::vector<SDL_Vertex> sdlVertices_;
  std::vector<Vertex2D> prepared_;
  std::vector<Vertex2D> gathered_;
  RecordedFrame frame_;
  RecordedFrame previous_;
  bool previousValid_ = false;
  int frameWidth_ = 0, frameHeight_ = 0;  // the size the recorded frame is drawn at
  int previousWidth_ = 0, previousHeight_ = 0;
  // The clip last handed to SDL while replaying.
  bool lastClipValid_ = false, lastClipped_ = false;
  PixelRect lastClip_;
  std::int64_t lastRedrawn_ = 0;
};

}  // namespace engine::detail
