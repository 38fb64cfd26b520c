// SPDX-License-Identifier: MIT
// The SDL side of the renderer: a window or an offscreen surface with its SDL
// renderer, and the uploaded copies of the textures. Only render .cpp files
// include this header.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/detail/texture_store.h"
#include "engine/render/painter.h"

namespace engine::detail {

class Backend {
 public:
  // A window with an accelerated renderer, or software when that fails; null with `error`.
  static std::unique_ptr<Backend> CreateWindowed(const std::string& title, int width, int height, bool resizable,
                                                 bool vsync, std::string* error);
  // An RGBA surface with a software renderer; null with `error`.
  static std::unique_ptr<Backend> CreateOffscreen(int width, int height, std::string* error);
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  bool windowed() const { return window_ != nullptr; }
  SDL_Window* window() const { return window_; }
  SDL_Renderer* renderer() const { return renderer_; }
  int width() const;
  int height() const;
  // Remakes the offscreen surface at a new size (textures are re-uploaded).
  bool ResizeOffscreen(int width, int height, std::string* error);

  void Clear(Color color);
  void SetBlend(BlendMode mode);
  // Clip in top-left-origin pixels; null: none.
  void SetClip(const SDL_Rect* rect);
  // Vertices in bottom-left-origin pixels; flipped here.
  struct AxisQuadView {
    float x0, y0, x1, y1;
    float u0, v0, u1, v1;
    Color color;
  };
  // False when the quad needs the general triangle path.
  bool DrawAxisQuad(TextureStore* store, std::uint32_t textureId, const AxisQuadView& quad);
  void Geometry(TextureStore* store, std::uint32_t textureId, const Vertex2D* vertices, int vertexCount,
                const int* indices, int indexCount);
  // The same in two steps, for many draws sharing one vertex array: convert
  // once, then draw subsets by index.
  void PrepareVertices(const Vertex2D* vertices, int vertexCount);
  void DrawPrepared(TextureStore* store, std::uint32_t textureId, const int* indices, int indexCount);
  // RGBA of what has been drawn so far.
  bool ReadPixels(std::vector<std::uint8_t>& rgba, std::string* error);
  void Present();
  // Frees uploaded copies of textures the store no longer has.
  void Forget(std::uint32_t textureId);


 private:
  Backend() = default;
  SDL_Texture* Upload(TextureStore& store, std::uint32_t id);

  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  bool ownsVideo_ = false;
  BlendMode blend_ = BlendMode::Alpha;
  struct Uploaded {
    SDL_Texture* texture = nullptr;
    std::uint64_t version = 0;
  };
  std::unordered_map<std::uint32_t, Uploaded> uploaded_;
  std::vector<SDL_Vertex> sdlVertices_;
};

}  // namespace engine::detail
