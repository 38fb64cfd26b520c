// SPDX-License-Identifier: MIT
// SDL window, offscreen surface and geometry submission for the renderer.
#include "engine/render/detail/backend.h"

#include <algorithm>
#include <cmath>
#include <optional>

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

namespace {

// An axis-aligned rectangle of one colour whose texture (if any) is mapped
// without rotation: the shape of most interface quads and every label.
struct AxisQuad {
  float x0, y0, x1, y1;     // bottom-left origin
  float u0, v0, u1, v1;     // uv at (x0, y1) top-left and (x1, y0) bottom-right
  Color color;
};

bool SameColor(const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

std::optional<AxisQuad> AsAxisQuad(const Vertex2D* v, int vertexCount, const int* indices, int indexCount) {
  if (vertexCount != 4) return std::nullopt;
  if (indices && indexCount != 6) return std::nullopt;
  if (!indices) return std::nullopt;
  // Both triangles must share the quad's diagonal: every vertex used, one diagonal twice.
  int uses[4] = {0, 0, 0, 0};
  for (int i = 0; i < 6; ++i) {
    if (indices[i] < 0 || indices[i] > 3) return std::nullopt;
    ++uses[indices[i]];
  }
  for (int u : uses) {
    if (u == 0) return std::nullopt;
  }
  for (int i = 1; i < 4; ++i) {
    if (!SameColor(v[i].color, v[0].color)) return std::nullopt;
  }
  float xs[2] = {v[0].position.x, v[0].position.x}, ys[2] = {v[0].position.y, v[0].position.y};
  for (int i = 1; i < 4; ++i) {
    xs[0] = std::min(xs[0], v[i].position.x), xs[1] = std::max(xs[1], v[i].position.x);
    ys[0] = std::min(ys[0], v[i].position.y), ys[1] = std::max(ys[1], v[i].position.y);
  }
  AxisQuad q{xs[0], ys[0], xs[1], ys[1], 0, 0, 0, 0, v[0].color};
  bool corners[4] = {false, false, false, false};  // (x0,y0) (x1,y0) (x1,y1) (x0,y1)
  for (int i = 0; i < 4; ++i) {
    const bool left = v[i].position.x == xs[0], right = v[i].position.x == xs[1];
    const bool bottom = v[i].position.y == ys[0], top = v[i].position.y == ys[1];
    if (left == right || bottom == top) return std::nullopt;
    const int corner = bottom ? (left ? 0 : 1) : (right ? 2 : 3);
    if (corners[corner]) return std::nullopt;
    corners[corner] = true;
    // uv must vary with x only along u and with y only along v.
    if (left && top) q.u0 = v[i].uv.x, q.v0 = v[i].uv.y;
    if (right && bottom) q.u1 = v[i].uv.x, q.v1 = v[i].uv.y;
  }
  for (int i = 0; i < 4; ++i) {
    const bool left = v[i].position.x == xs[0], top = v[i].position.y == ys[1];
    if (v[i].uv.x != (left ? q.u0 : q.u1) || v[i].uv.y != (top ? q.v0 : q.v1)) return std::nullopt;
  }
  return q;
}

}  // namespace

bool Backend::DrawAxisQuad(TextureStore* store, std::uint32_t textureId, const AxisQuadView& q) {
  // Snap each edge to the pixel grid on its own, so rectangles that share an
  // edge share it exactly: no pixel is covered twice or left out.
  const int h = height();
  const int left = static_cast<int>(std::lround(q.x0)), right = static_cast<int>(std::lround(q.x1));
  const int top = h - static_cast<int>(std::lround(q.y1)), bottom = h - static_cast<int>(std::lround(q.y0));
  if (right <= left || bottom <= top) return true;  // covers no pixel centre
  const SDL_Rect dst{left, top, right - left, bottom - top};
  const SDL_BlendMode mode = ToSdl(blend_);
  const Uint8 r = ToByte(q.color.r), g = ToByte(q.color.g), b = ToByte(q.color.b), a = ToByte(q.color.a);
  if (!textureId || !store) {
    // An opaque fill blends to the same pixels as a plain copy, which is cheaper.
    SDL_SetRenderDrawBlendMode(renderer_, mode == SDL_BLENDMODE_BLEND && a == 255 ? SDL_BLENDMODE_NONE : mode);
    SDL_SetRenderDrawColor(renderer_, r, g, b, a);
    return SDL_RenderFillRect(renderer_, &dst) == 0;
  }
  SDL_Texture* texture = Upload(*store, textureId);
  if (!texture) return true;  // nothing to draw, as the general path would do
  int tw = 0, th = 0;
  SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th);
  int flip = SDL_FLIP_NONE;
  float u0 = q.u0, u1 = q.u1, v0 = q.v0, v1 = q.v1;
  if (u1 < u0) std::swap(u0, u1), flip |= SDL_FLIP_HORIZONTAL;
  if (v1 < v0) std::swap(v0, v1), flip |= SDL_FLIP_VERTICAL;
  // Texture blits sample whole texels; uv outside the texture needs wrapping the blit cannot do.
  if (u0 < 0 || v0 < 0 || u1 > 1 || v1 > 1) return false;
  const SDL_Rect src{static_cast<int>(std::lround(u0 * tw)), static_cast<int>(std::lround(v0 * th)),
                     static_cast<int>(std::lround((u1 - u0) * tw)), static_cast<int>(std::lround((v1 - v0) * th))};
  if (src.w <= 0 || src.h <= 0) return false;
  SDL_SetTextureBlendMode(texture, mode);
  SDL_SetTextureColorMod(texture, r, g, b);
  SDL_SetTextureAlphaMod(texture, a);
  // The plain copy has the software renderer's direct blit; the flipping one does not.
  const int rc = flip == SDL_FLIP_NONE
                     ? SDL_RenderCopy(renderer_, texture, &src, &dst)
                     : SDL_RenderCopyEx(renderer_, texture, &src, &dst, 0.0, nullptr,
                                        static_cast<SDL_RendererFlip>(flip));
  SDL_SetTextureColorMod(texture, 255, 255, 255);
  SDL_SetTextureAlphaMod(texture, 255);
  return rc == 0;
}

void Backend::Geometry(TextureStore* store, std::uint32_t textureId, const Vertex2D* vertices, int vertexCount,
                       const int* indices, int indexCount) {
  if (vertexCount <= 0) return;
  // The software renderer rasterises triangles slowly; rectangles go to its
  // fill and blit routines instead, which give the same pixels far faster.
  if (auto quad = AsAxisQuad(vertices, vertexCount, indices, indexCount)) {
    const AxisQuadView view{quad->x0, quad->y0, quad->x1, quad->y1, quad->u0, quad->v0, quad->u1, quad->v1,
                            quad->color};
    if (DrawAxisQuad(store, textureId, view)) return;
  }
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
