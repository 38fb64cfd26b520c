// SPDX-License-Identifier: MIT
// SDL window, offscreen surface and geometry submission for the renderer.
#include "engine/render/detail/backend.h"

#include <algorithm>
#include <cmath>

namespace engine::detail {
namespace {

std::uint8_t ToByte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

SDL_BlendMode ToSdl(BlendMode mode) {
  switch (mode) {
    case BlendMode::None: return SDL_BLENDMODE_NONE;
    case BlendMode::Alpha: return SDL_BLENDMODE_BLEND;
    case BlendMode::Additive: return SDL_BLENDMODE_ADD;
    case BlendMode::Multiply: return SDL_BLENDMODE_MOD;
  }
  return SDL_BLENDMODE_BLEND;
}

}  // namespace

std::unique_ptr<Backend> Backend::CreateWindowed(const std::string& title, int width, int height, bool resizable,
                                                 bool vsync, std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<Backend> {
    if (error) *error = why + ": " + SDL_GetError();
    return nullptr;
  };
  std::unique_ptr<Backend> b(new Backend());
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return fail("cannot start the video system");
  b->ownsVideo_ = true;
  Uint32 flags = SDL_WINDOW_SHOWN;
  if (resizable) flags |= SDL_WINDOW_RESIZABLE;
  b->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!b->window_) return fail("cannot create the window");
  const Uint32 vsyncFlag = vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  b->renderer_ = SDL_CreateRenderer(b->window_, -1, SDL_RENDERER_ACCELERATED | vsyncFlag);
  if (!b->renderer_) b->renderer_ = SDL_CreateRenderer(b->window_, -1, SDL_RENDERER_SOFTWARE);
  if (!b->renderer_) return fail("cannot create a renderer for the window");
  SDL_SetRenderDrawBlendMode(b->renderer_, SDL_BLENDMODE_BLEND);
  return b;
}

std::unique_ptr<Backend> Backend::CreateOffscreen(int width, int height, std::string* error) {
  std::unique_ptr<Backend> b(new Backend());
  if (!b->ResizeOffscreen(width, height, error)) return nullptr;
  return b;
}

bool Backend::ResizeOffscreen(int width, int height, std::string* error) {
  if (window_) return false;
  for (auto& [id, u] : uploaded_) SDL_DestroyTexture(u.texture);
  uploaded_.clear();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (surface_) SDL_FreeSurface(surface_);
  renderer_ = nullptr;
  surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
  if (surface_) renderer_ = SDL_CreateSoftwareRenderer(surface_);
  if (!renderer_) {
    if (error) *error = std::string("cannot create the offscreen surface: ") + SDL_GetError();
    return false;
  }
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  return true;
}

Backend::~Backend() {
  for (auto& [id, u] : uploaded_) SDL_DestroyTexture(u.texture);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (surface_) SDL_FreeSurface(surface_);
  if (window_) SDL_DestroyWindow(window_);
  if (ownsVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

int Backend::width() const {
  int w = 0, h = 0;
  if (renderer_) SDL_GetRendererOutputSize(renderer_, &w, &h);
  return w;
}

int Backend::height() const {
  int w = 0, h = 0;
  if (renderer_) SDL_GetRendererOutputSize(renderer_, &w, &h);
  return h;
}

void Backend::Clear(Color c) {
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer_, ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a));
  SDL_RenderClear(renderer_);
  SDL_SetRenderDrawBlendMode(renderer_, ToSdl(blend_));
}

void Backend::SetBlend(BlendMode mode) { blend_ = mode; }

void Backend::SetClip(const SDL_Rect* rect) { SDL_RenderSetClipRect(renderer_, rect); }

SDL_Texture* Backend::Upload(TextureStore& store, std::uint32_t id) {
  TextureData* data = store.FindId(id);
  if (!data) {
    Forget(id);
    return nullptr;
  }
  Uploaded& u = uploaded_[id];
  if (u.texture && u.version == data->version) return u.texture;
  if (u.texture) {
    int w = 0, h = 0;
    SDL_QueryTexture(u.texture, nullptr, nullptr, &w, &h);
    if (w != data->width || h != data->height) {
      SDL_DestroyTexture(u.texture);
      u.texture = nullptr;
    }
  }
  if (!u.texture) {
    u.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, data->width,
                                  data->height);
    if (!u.texture) {
      uploaded_.erase(id);
      return nullptr;
    }
  }
  SDL_UpdateTexture(u.texture, nullptr, data->pixels.data(), data->width * 4);
  u.version = data->version;
  return u.texture;
}

void Backend::Forget(std::uint32_t id) {
  auto it = uploaded_.find(id);
  if (it == uploaded_.end()) return;
  SDL_DestroyTexture(it->second.texture);
  uploaded_.erase(it);
}

void Backend::PrepareVertices(const Vertex2D* vertices, int vertexCount) {
  const float h = static_cast<float>(height());
  sdlVertices_.resize(static_cast<std::size_t>(std::max(vertexCount, 0)));
  for (int i = 0; i < vertexCount; ++i) {
    const Vertex2D& v = vertices[i];
    SDL_Vertex& s = sdlVertices_[static_cast<std::size_t>(i)];
    s.position = {v.position.x, h - v.position.y};
    s.color = {ToByte(v.color.r), ToByte(v.color.g), ToByte(v.color.b), ToByte(v.color.a)};
    s.tex_coord = {v.uv.x, v.uv.y};
  }
}

void Backend::DrawPrepared(TextureStore* store, std::uint32_t textureId, const int* indices, int indexCount) {
  if (sdlVertices_.empty()) return;
  SDL_Texture* texture = textureId && store ? Upload(*store, textureId) : nullptr;
  const SDL_BlendMode mode = ToSdl(blend_);
  if (texture) SDL_SetTextureBlendMode(texture, mode);
  SDL_SetRenderDrawBlendMode(renderer_, mode);
  SDL_RenderGeometry(renderer_, texture, sdlVertices_.data(), static_cast<int>(sdlVertices_.size()), indices,
                     indexCount);
}

void Backend::Geometry(TextureStore* store, std::uint32_t textureId, const Vertex2D* vertices, int vertexCount,
                       const int* indices, int indexCount) {
  if (vertexCount <= 0) return;
  PrepareVertices(vertices, vertexCount);
  DrawPrepared(store, textureId, indices, indexCount);
}

bool Backend::ReadPixels(std::vector<std::uint8_t>& rgba, std::string* error) {
  const int w = width(), h = height();
  rgba.assign(static_cast<std::size_t>(w) * h * 4, 0);
  if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, rgba.data(), w * 4) != 0) {
    if (error) *error = std::string("cannot read the frame back: ") + SDL_GetError();
    return false;
  }
  return true;
}

void Backend::Present() {
  if (window_) SDL_RenderPresent(renderer_);
}

}  // namespace engine::detail
