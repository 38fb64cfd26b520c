// SPDX-License-Identifier: MIT
// SDL window, offscreen surface and drawing for the renderer: each frame is
// recorded, then drawn in full or, where the target keeps its pixels, only
// where the damage tracker finds it can differ from the frame before.
#include "engine/render/detail/backend.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "engine/core/debug.h"

namespace engine::detail {
namespace {

std::uint8_t ToByte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

SDL_Rect ToSdl(const PixelRect& r) { return {r.x, r.y, r.w, r.h}; }

SDL_BlendMode ToSdl(BlendMode mode) {
  switch (mode) {
    case BlendMode::None: return SDL_BLENDMODE_NONE;
    case BlendMode::Alpha: return SDL_BLENDMODE_BLEND;
    case BlendMode::Additive: return SDL_BLENDMODE_ADD;
    case BlendMode::Multiply: return SDL_BLENDMODE_MOD;
  }
  return SDL_BLENDMODE_BLEND;
}

// Whether enough of a window's top edge (where it is grabbed to move it) lies on one of the
// displays now attached for the player to reach it; a display unplugged since leaves it nowhere.
bool ReachableOnADisplay(int x, int y, int width, int height) {
  const SDL_Rect grip{x, y, width, std::min(height, 48)};
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect bounds{}, seen{};
    if (SDL_GetDisplayBounds(i, &bounds) != 0) continue;
    if (SDL_IntersectRect(&grip, &bounds, &seen) && seen.w >= std::min(width, 64) && seen.h >= std::min(height, 16))
      return true;
  }
  return false;
}

}  // namespace

Result<std::unique_ptr<Backend>> Backend::CreateWindowed(const WindowRequest& request) {
  WindowKind kind = request.kind;
  const bool vsync = request.vsync;
  auto fail = [](const std::string& why) { return Fail(why + ": " + SDL_GetError()); };
  std::unique_ptr<Backend> b(new Backend());
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return fail("cannot start the video system");
  b->ownsVideo_ = true;
  Uint32 flags = SDL_WINDOW_SHOWN;
  if (request.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (request.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (kind == WindowKind::OpenGL) flags |= SDL_WINDOW_OPENGL;
  int x = request.x, y = request.y;
  const bool placed = !SDL_WINDOWPOS_ISCENTERED(x) && !SDL_WINDOWPOS_ISUNDEFINED(x);
  if (placed && !ReachableOnADisplay(x, y, request.width, request.height)) x = y = SDL_WINDOWPOS_CENTERED;
  b->window_ = SDL_CreateWindow(request.title.c_str(), x, y, request.width, request.height, flags);
  if (!b->window_ && kind == WindowKind::OpenGL) {
    // A display without OpenGL (an X server without GLX) still takes a window drawn in software.
    Debug::LogWarning(std::string("No OpenGL window (") + SDL_GetError() + "); drawing in software");
    kind = WindowKind::Software;
    flags &= ~static_cast<Uint32>(SDL_WINDOW_OPENGL);
    b->window_ = SDL_CreateWindow(request.title.c_str(), x, y, request.width, request.height, flags);
  }
  if (!b->window_) return fail("cannot create the window");
  if (request.iconRgba && request.iconWidth > 0 && request.iconHeight > 0) {
    if (SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(request.iconRgba),
                                                               request.iconWidth, request.iconHeight, 32,
                                                               request.iconWidth * 4, SDL_PIXELFORMAT_RGBA32)) {
      SDL_SetWindowIcon(b->window_, icon);
      SDL_FreeSurface(icon);
    }
  }
  // Drivers by name, not by hint: a hint would outlive this window and steer the next one.
  auto driver = [](const char* name) {
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
      SDL_RendererInfo info{};
      if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name && std::string(info.name) == name) return i;
    }
    return -1;
  };
  if (kind == WindowKind::OpenGL) {
    if (const int gl = driver("opengl"); gl >= 0)
      b->renderer_ = SDL_CreateRenderer(b->window_, gl, SDL_RENDERER_ACCELERATED | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0));
    if (b->renderer_) {
      b->keepsPixels_ = false;
    } else {
      Debug::LogWarning(std::string("No OpenGL renderer for the window (") + SDL_GetError() + "); drawing in software");
    }
  }
  // The software renderer draws into the window's own surface, which SDL keeps between frames.
  // Left to itself, SDL backs that surface on X11 with a texture of an OpenGL renderer, which
  // uploads and draws the whole surface whatever part changed (about 10 ms a frame under Mesa's
  // software rasteriser); the X server's own image, shared through MIT-SHM where it can be,
  // takes only the changed rectangles. Other video drivers may have no surface of their own.
  if (!b->renderer_) {
    const char* video = SDL_GetCurrentVideoDriver();
    if (video && std::string(video) == "x11")
      SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  }
  if (!b->renderer_) b->renderer_ = SDL_CreateRenderer(b->window_, driver("software"), SDL_RENDERER_SOFTWARE);
  if (!b->renderer_) return fail("cannot create a renderer for the window");
  if (b->keepsPixels_) {
    if (SDL_Surface* surface = SDL_GetWindowSurface(b->window_)) b->surfaceFormat_ = surface->format->format;
  }
  SDL_SetRenderDrawBlendMode(b->renderer_, SDL_BLENDMODE_BLEND);
  return b;
}

std::string Backend::rendererName() const {
  SDL_RendererInfo info{};
  if (!renderer_ || SDL_GetRendererInfo(renderer_, &info) != 0 || !info.name) return "none";
  return info.name;
}

Result<std::unique_ptr<Backend>> Backend::CreateOffscreen(int width, int height) {
  std::unique_ptr<Backend> b(new Backend());
  if (auto made = b->ResizeOffscreen(width, height); !made) return made.error();
  return b;
}

Status Backend::ResizeOffscreen(int width, int height) {
  if (window_) return Fail("a window's surface is not resized as an offscreen one");
  for (auto& [id, u] : uploaded_) Release(u);
  uploaded_.clear();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (surface_) SDL_FreeSurface(surface_);
  renderer_ = nullptr;
  surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
  if (surface_) renderer_ = SDL_CreateSoftwareRenderer(surface_);
  previousValid_ = false;
  if (!renderer_) return Fail(std::string("cannot create the offscreen surface: ") + SDL_GetError());
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  return OkStatus();
}

Backend::~Backend() {
  for (auto& [id, u] : uploaded_) Release(u);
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

SDL_Texture* Backend::SurfaceFormatCopy(TextureStore& store, std::uint32_t id) {
  TextureData* data = store.FindId(id);
  auto it = uploaded_.find(id);
  if (!data || it == uploaded_.end()) return nullptr;
  Uploaded& u = it->second;
  if (u.sameFormat && u.sameFormatVersion == data->version) return u.sameFormat;
  int w = 0, h = 0;
  if (u.sameFormat) SDL_QueryTexture(u.sameFormat, nullptr, nullptr, &w, &h);
  if (u.sameFormat && (w != data->width || h != data->height)) {
    SDL_DestroyTexture(u.sameFormat);
    u.sameFormat = nullptr;
  }
  if (!u.sameFormat) {
    u.sameFormat = SDL_CreateTexture(renderer_, surfaceFormat_, SDL_TEXTUREACCESS_STATIC, data->width, data->height);
    if (!u.sameFormat) return nullptr;
  }
  const int pitch = data->width * 4;
  converted_.resize(data->pixels.size());
  if (SDL_ConvertPixels(data->width, data->height, SDL_PIXELFORMAT_RGBA32, data->pixels.data(), pitch, surfaceFormat_,
                        converted_.data(), pitch) != 0)
    return nullptr;
  SDL_UpdateTexture(u.sameFormat, nullptr, converted_.data(), pitch);
  u.sameFormatVersion = data->version;
  return u.sameFormat;
}

void Backend::Forget(std::uint32_t id) {
  auto it = uploaded_.find(id);
  if (it == uploaded_.end()) return;
  Release(it->second);
  uploaded_.erase(it);
}

void Backend::Release(Uploaded& u) {
  if (u.texture) SDL_DestroyTexture(u.texture);
  if (u.sameFormat) SDL_DestroyTexture(u.sameFormat);
  for (const Tinted& t : u.tinted) SDL_DestroyTexture(t.texture);
  u.texture = nullptr;
  u.sameFormat = nullptr;
  u.tinted.clear();
}

SDL_Texture* Backend::TintedCopy(TextureStore& store, std::uint32_t id, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
  TextureData* data = store.FindId(id);
  auto it = uploaded_.find(id);
  if (!data || it == uploaded_.end()) return nullptr;
  // A label keeps its colour frame after frame; a fading one changes it every frame and takes the
  // least recently used of a few.
  constexpr std::size_t kKept = 3;
  std::vector<Tinted>& kept = it->second.tinted;
  const std::uint32_t rgba = (std::uint32_t{r} << 24) | (std::uint32_t{g} << 16) | (std::uint32_t{b} << 8) | a;
  Tinted* use = nullptr;
  for (Tinted& t : kept) {
    if (t.rgba == rgba) use = &t;
  }
  if (use && use->version == data->version) {
    use->lastUsed = frameCount_;
    return use->texture;
  }
  if (!use) {
    if (kept.size() >= kKept) {
      use = &*std::min_element(kept.begin(), kept.end(),
                               [](const Tinted& x, const Tinted& y) { return x.lastUsed < y.lastUsed; });
    } else {
      use = &kept.emplace_back();
    }
    use->rgba = rgba;
  }
  int w = 0, h = 0;
  if (use->texture) SDL_QueryTexture(use->texture, nullptr, nullptr, &w, &h);
  if (use->texture && (w != data->width || h != data->height)) {
    SDL_DestroyTexture(use->texture);
    use->texture = nullptr;
  }
  if (!use->texture) {
    use->texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, data->width,
                                     data->height);
    if (!use->texture) {
      kept.erase(kept.begin() + (use - kept.data()));
      return nullptr;
    }
  }
  // The same arithmetic as the software renderer's own colour and alpha modulation, looked up.
  const int mod[4] = {r, g, b, a};
  std::uint8_t table[4][256];
  for (int c = 0; c < 4; ++c)
    for (int v = 0; v < 256; ++v) table[c][v] = static_cast<std::uint8_t>(v * mod[c] / 255);
  tintPixels_.resize(data->pixels.size());
  const std::uint8_t* from = data->pixels.data();
  std::uint8_t* to = tintPixels_.data();
  for (std::size_t i = 0; i + 3 < data->pixels.size(); i += 4) {
    to[i] = table[0][from[i]];
    to[i + 1] = table[1][from[i + 1]];
    to[i + 2] = table[2][from[i + 2]];
    to[i + 3] = table[3][from[i + 3]];
  }
  SDL_UpdateTexture(use->texture, nullptr, tintPixels_.data(), data->width * 4);
  use->version = data->version;
  use->lastUsed = frameCount_;
  return use->texture;
}

namespace {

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
    if (v[i].color != v[0].color) return std::nullopt;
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

// Where an axis-aligned quad lands and what it copies: the fill and blit
// routines' arguments.
struct QuadPlan {
  bool empty = false;  // covers no pixel centre: draws nothing
  SDL_Rect dst{};
  bool textured = false;
  SDL_Rect src{};
  int flip = SDL_FLIP_NONE;
};

// Null when the quad needs the general triangle path. `tw` x `th`: the texture's size.
std::optional<QuadPlan> PlanQuad(const AxisQuad& q, int height, bool textured, int tw, int th) {
  QuadPlan plan;
  // Snap each edge to the pixel grid on its own, so rectangles that share an
  // edge share it exactly: no pixel is covered twice or left out.
  const int left = static_cast<int>(std::lround(q.x0)), right = static_cast<int>(std::lround(q.x1));
  const int top = height - static_cast<int>(std::lround(q.y1)), bottom = height - static_cast<int>(std::lround(q.y0));
  if (right <= left || bottom <= top) {
    plan.empty = true;
    return plan;
  }
  plan.dst = {left, top, right - left, bottom - top};
  if (!textured) return plan;
  plan.textured = true;
  float u0 = q.u0, u1 = q.u1, v0 = q.v0, v1 = q.v1;
  if (u1 < u0) std::swap(u0, u1), plan.flip |= SDL_FLIP_HORIZONTAL;
  if (v1 < v0) std::swap(v0, v1), plan.flip |= SDL_FLIP_VERTICAL;
  // Texture blits sample whole texels; uv outside the texture needs wrapping the blit cannot do.
  if (u0 < 0 || v0 < 0 || u1 > 1 || v1 > 1) return std::nullopt;
  plan.src = {static_cast<int>(std::lround(u0 * tw)), static_cast<int>(std::lround(v0 * th)),
              static_cast<int>(std::lround((u1 - u0) * tw)), static_cast<int>(std::lround((v1 - v0) * th))};
  if (plan.src.w <= 0 || plan.src.h <= 0) return std::nullopt;
  // A whole picture (a label, an image made at the screen's pixel size) whose
  // size came out within a pixel of its own, by rounding: stretching it by
  // one pixel only blurs it (and takes the slow scaling blit), so it is
  // copied at its own size, centred where it was asked for. Parts of a
  // texture (slices, mask corners) keep their edges: they must meet their
  // neighbours exactly.
  const bool whole = plan.src.x == 0 && plan.src.y == 0 && plan.src.w == tw && plan.src.h == th;
  if (whole && (plan.dst.w != tw || plan.dst.h != th) && std::fabs((q.x1 - q.x0) - tw) <= 1.0f &&
      std::fabs((q.y1 - q.y0) - th) <= 1.0f) {
    const float cx = (q.x0 + q.x1) * 0.5f, cy = (q.y0 + q.y1) * 0.5f;
    const int x = static_cast<int>(std::lround(cx - tw * 0.5f));
    const int y = height - static_cast<int>(std::lround(cy + th * 0.5f));
    plan.dst = {x, y, tw, th};
  }
  return plan;
}

}  // namespace

void Backend::Clear(Color c) {
  frameWidth_ = width();
  frameHeight_ = height();
  frame_.Clear(c, {0, 0, frameWidth_, frameHeight_});
}

void Backend::SetBlend(BlendMode mode) { blend_ = mode; }

void Backend::SetClip(const SDL_Rect* rect) {
  clipped_ = rect != nullptr;
  clip_ = rect ? PixelRect{rect->x, rect->y, rect->w, rect->h} : PixelRect{};
}

void Backend::Geometry(TextureStore* store, std::uint32_t textureId, const Vertex2D* vertices, int vertexCount,
                       const int* indices, int indexCount) {
  Record(store, textureId, vertices, vertexCount, indices, indexCount);
}

void Backend::PrepareVertices(const Vertex2D* vertices, int vertexCount) {
  prepared_.assign(vertices, vertices + std::max(vertexCount, 0));
}

void Backend::DrawPrepared(TextureStore* store, std::uint32_t textureId, const int* indices, int indexCount) {
  if (prepared_.empty() || !indices || indexCount <= 0) return;
  // Each draw keeps its own copy of the vertices it uses, so that it can be
  // compared with the last frame's and drawn again on its own.
  std::vector<Vertex2D>& used = gathered_;
  used.clear();
  for (int i = 0; i < indexCount; ++i) {
    if (indices[i] < 0 || indices[i] >= static_cast<int>(prepared_.size())) return;
    used.push_back(prepared_[static_cast<std::size_t>(indices[i])]);
  }
  Record(store, textureId, used.data(), static_cast<int>(used.size()), nullptr, 0);
}

void Backend::Record(TextureStore* store, std::uint32_t textureId, const Vertex2D* vertices, int vertexCount,
                     const int* indices, int indexCount) {
  if (vertexCount <= 0 || !vertices) return;
  if (frame_.commands.empty()) {
    frameWidth_ = width();
    frameHeight_ = height();
  }
  PixelRect limit{0, 0, frameWidth_, frameHeight_};
  if (clipped_) {
    const auto visible = Intersect(clip_, limit);
    if (!visible) return;  // clipped away
    limit = *visible;
  }
  DrawCommand c;
  c.blend = blend_;
  c.clipped = clipped_;
  c.clip = clip_;
  c.store = store;
  c.textureId = store ? textureId : 0;
  const bool textured = c.textureId != 0;
  const TextureData* data = textured ? store->FindId(textureId) : nullptr;
  c.textureVersion = data ? data->version : 0;
  PixelRect area;
  std::optional<QuadPlan> plan;
  if (auto quad = AsAxisQuad(vertices, vertexCount, indices, indexCount)) {
    if (textured && !data) return;  // a missing texture: the quad draws nothing
    plan = PlanQuad(*quad, frameHeight_, textured, data ? data->width : 0, data ? data->height : 0);
  }
  if (plan) {
    if (plan->empty) return;
    area = {plan->dst.x, plan->dst.y, plan->dst.w, plan->dst.h};
    c.clipExact = !plan->textured ||
                  (plan->flip == SDL_FLIP_NONE && plan->src.w == plan->dst.w && plan->src.h == plan->dst.h);
  } else {
    // Triangles may touch the pixels their corners fall in and one around.
    float x0 = vertices[0].position.x, x1 = x0, y0 = vertices[0].position.y, y1 = y0;
    for (int i = 1; i < vertexCount; ++i) {
      x0 = std::min(x0, vertices[i].position.x), x1 = std::max(x1, vertices[i].position.x);
      y0 = std::min(y0, vertices[i].position.y), y1 = std::max(y1, vertices[i].position.y);
    }
    if (std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1)) {
      auto px = [](float v) { return static_cast<int>(std::clamp(v, -1e6f, 1e6f)); };
      const int left = px(std::floor(x0)) - 1, right = px(std::ceil(x1)) + 1;
      const int top = frameHeight_ - px(std::ceil(y1)) - 1, bottom = frameHeight_ - px(std::floor(y0)) + 1;
      area = {left, top, right - left, bottom - top};
    } else {
      area = limit;
    }
  }
  const auto bounds = Intersect(area, limit);
  if (!bounds) return;
  c.bounds = *bounds;
  frame_.Add(c, vertices, vertexCount, indices, indexCount);
}

void Backend::EndFrame() {
  ++frameCount_;
  std::optional<std::vector<PixelRect>> damage;
  if (previousValid_ && previousWidth_ == frameWidth_ && previousHeight_ == frameHeight_) {
    damage = FrameDamage(previous_, frame_, frameWidth_, frameHeight_);
  }
  lastClipValid_ = false;
  if (damage && !keepsPixels_ && !damage->empty()) damage.reset();  // its buffers are not kept: all or nothing
  const SDL_Rect all{0, 0, frameWidth_, frameHeight_};
  // A replacing copy or fill of the whole surface right after the clear (a backdrop's picture)
  // leaves nothing of the clear to show.
  const auto& commands = frame_.commands;
  const bool clearHidden = commands.size() > 1 && commands[0].kind == DrawCommand::Kind::Clear &&
                           commands[1].kind == DrawCommand::Kind::Triangles && commands[1].blend == BlendMode::None &&
                           commands[1].clipExact && !commands[1].clipped &&
                           commands[1].bounds == PixelRect{0, 0, frameWidth_, frameHeight_};
  const std::size_t first = clearHidden ? 1 : 0;
  if (damage) {
    lastRedrawn_ = 0;
    presentRects_.clear();
    for (const PixelRect& r : *damage) {
      lastRedrawn_ += Area(r);
      for (std::size_t i = first; i < commands.size(); ++i) {
        if (Overlaps(commands[i].bounds, r)) Replay(commands[i], &r);
      }
      presentRects_.push_back(ToSdl(r));
    }
  } else {
    for (std::size_t i = first; i < commands.size(); ++i) Replay(commands[i], nullptr);
    lastRedrawn_ = static_cast<std::int64_t>(frameWidth_) * frameHeight_;
    presentRects_.assign(1, all);
  }
  SDL_RenderSetClipRect(renderer_, nullptr);
  std::swap(previous_, frame_);
  frame_.clear();
  previousValid_ = !previous_.commands.empty();
  previousWidth_ = frameWidth_;
  previousHeight_ = frameHeight_;
}

void Backend::Replay(const DrawCommand& c, const PixelRect* limit) {
  std::optional<PixelRect> clip;
  const PixelRect* use = limit;
  if (c.kind == DrawCommand::Kind::Triangles && c.clipped) {
    if (limit) {
      clip = Intersect(c.clip, *limit);
      if (!clip) return;
      use = &*clip;
    } else {
      use = &c.clip;
    }
  }
  if (!lastClipValid_ || (use != nullptr) != lastClipped_ || (use && *use != lastClip_)) {
    const SDL_Rect sdlClip = use ? ToSdl(*use) : SDL_Rect{};
    SDL_RenderSetClipRect(renderer_, use ? &sdlClip : nullptr);
    lastClipValid_ = true;
    lastClipped_ = use != nullptr;
    lastClip_ = use ? *use : PixelRect{};
  }
  if (c.kind == DrawCommand::Kind::Clear) {
    // A clear replaces every pixel, as a replacing fill does inside the clip.
    const SDL_Rect all{0, 0, frameWidth_, frameHeight_};
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, ToByte(c.color.r), ToByte(c.color.g), ToByte(c.color.b), ToByte(c.color.a));
    SDL_RenderFillRect(renderer_, &all);
    return;
  }
  const RecordedFrame& f = frame_;
  blend_ = c.blend;
  DrawTriangles(c.store, c.textureId, f.vertices.data() + c.firstVertex, c.vertexCount,
                c.indexCount ? f.indices.data() + c.firstIndex : nullptr, c.indexCount);
}

bool Backend::DrawAxisQuad(TextureStore* store, std::uint32_t textureId, const AxisQuad& quad) {
  const SDL_BlendMode mode = ToSdl(blend_);
  const Uint8 r = ToByte(quad.color.r), g = ToByte(quad.color.g), b = ToByte(quad.color.b), a = ToByte(quad.color.a);
  if (!textureId || !store) {
    const auto plan = PlanQuad(quad, height(), false, 0, 0);
    if (plan->empty) return true;
    // An opaque fill blends to the same pixels as a plain copy, which is cheaper.
    SDL_SetRenderDrawBlendMode(renderer_, mode == SDL_BLENDMODE_BLEND && a == 255 ? SDL_BLENDMODE_NONE : mode);
    SDL_SetRenderDrawColor(renderer_, r, g, b, a);
    return SDL_RenderFillRect(renderer_, &plan->dst) == 0;
  }
  SDL_Texture* texture = Upload(*store, textureId);
  if (!texture) return true;  // nothing to draw, as the general path would do
  int tw = 0, th = 0;
  SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th);
  const auto plan = PlanQuad(quad, height(), true, tw, th);
  if (!plan) return false;
  if (plan->empty) return true;
  if (mode == SDL_BLENDMODE_ADD && keepsPixels_ && plan->flip == SDL_FLIP_NONE && plan->src.w == plan->dst.w &&
      plan->src.h == plan->dst.h) {
    if (const TextureData* data = store->FindId(textureId); data && AddPicture(*data, plan->src, plan->dst, r, g, b, a))
      return true;
  }
  // A software renderer blends (or adds) a plain copy with its fast routine, and a tinted one pixel
  // by pixel with the colour applied at each: a copy of the picture tinted once is drawn instead,
  // to the same pixels (the tint is the same arithmetic, done once).
  const bool tinted = r != 255 || g != 255 || b != 255 || a != 255;
  if (tinted && keepsPixels_ && (mode == SDL_BLENDMODE_BLEND || mode == SDL_BLENDMODE_NONE ||
                               mode == SDL_BLENDMODE_ADD)) {
    if (SDL_Texture* copy = TintedCopy(*store, textureId, r, g, b, a)) {
      SDL_SetTextureBlendMode(copy, mode);
      return (plan->flip == SDL_FLIP_NONE ? SDL_RenderCopy(renderer_, copy, &plan->src, &plan->dst)
                                          : SDL_RenderCopyEx(renderer_, copy, &plan->src, &plan->dst, 0.0, nullptr,
                                                             static_cast<SDL_RendererFlip>(plan->flip))) == 0;
    }
  }
  // A replacing copy takes the picture as it is; one already in the surface's layout is copied
  // row by row instead of converted pixel by pixel (the backdrop: the whole screen every frame).
  if (mode == SDL_BLENDMODE_NONE && !tinted && keepsPixels_ && surfaceFormat_ != SDL_PIXELFORMAT_RGBA32) {
    if (SDL_Texture* same = SurfaceFormatCopy(*store, textureId)) texture = same;
  }
  SDL_SetTextureBlendMode(texture, mode);
  SDL_SetTextureColorMod(texture, r, g, b);
  SDL_SetTextureAlphaMod(texture, a);
  // The plain copy has the software renderer's direct blit; the flipping one does not.
  const int rc = plan->flip == SDL_FLIP_NONE
                     ? SDL_RenderCopy(renderer_, texture, &plan->src, &plan->dst)
                     : SDL_RenderCopyEx(renderer_, texture, &plan->src, &plan->dst, 0.0, nullptr,
                                        static_cast<SDL_RendererFlip>(plan->flip));
  SDL_SetTextureColorMod(texture, 255, 255, 255);
  SDL_SetTextureAlphaMod(texture, 255);
  return rc == 0;
}

bool Backend::AddPicture(const TextureData& picture, const SDL_Rect& src, const SDL_Rect& dst, Uint8 r, Uint8 g,
                         Uint8 b, Uint8 a) {
  SDL_Surface* target = window_ ? SDL_GetWindowSurface(window_) : surface_;
  if (!target || target->format->BytesPerPixel != 4 || SDL_MUSTLOCK(target) || src.x < 0 || src.y < 0 ||
      src.x + src.w > picture.width || src.y + src.h > picture.height)
    return false;
  PixelRect area{dst.x, dst.y, dst.w, dst.h};
  auto visible = Intersect(area, {0, 0, target->w, target->h});
  if (visible && SDL_RenderIsClipEnabled(renderer_)) {
    SDL_Rect clip{};
    SDL_RenderGetClipRect(renderer_, &clip);
    visible = Intersect(*visible, {clip.x, clip.y, clip.w, clip.h});
  }
  if (!visible) return true;
  const SDL_PixelFormat& f = *target->format;
  // The software renderer's additive copy: the colour and alpha applied, the colour weighted by
  // the alpha, added to what is there and held at full. Looked up for opaque texels (a light's
  // picture is all opaque), worked out for the others.
  const unsigned mod[3] = {r, g, b};
  const unsigned full = a;  // the weight of an opaque texel
  std::uint8_t opaque[3][256];
  for (unsigned v = 0; v < 256; ++v)
    for (int c = 0; c < 3; ++c) {
      const unsigned tinted = v * mod[c] / 255;
      opaque[c][v] = static_cast<std::uint8_t>(full < 255 ? tinted * full / 255 : tinted);
    }
  const int rs = f.Rshift, gs = f.Gshift, bs = f.Bshift;
  const Uint32 keep = ~((Uint32{0xFF} << rs) | (Uint32{0xFF} << gs) | (Uint32{0xFF} << bs));
  for (int y = visible->y; y < visible->y + visible->h; ++y) {
    const std::uint8_t* from = picture.pixels.data() +
                               (static_cast<std::size_t>(src.y + y - dst.y) * picture.width + src.x + visible->x - dst.x) * 4;
    auto* to = reinterpret_cast<Uint32*>(static_cast<Uint8*>(target->pixels) + static_cast<std::size_t>(y) * target->pitch) +
               visible->x;
    for (int x = 0; x < visible->w; ++x, from += 4, ++to) {
      unsigned ar, ag, ab;
      if (from[3] == 255) {
        ar = opaque[0][from[0]], ag = opaque[1][from[1]], ab = opaque[2][from[2]];
      } else {
        const unsigned weight = from[3] * full / 255;
        ar = from[0] * mod[0] / 255, ag = from[1] * mod[1] / 255, ab = from[2] * mod[2] / 255;
        if (weight < 255) ar = ar * weight / 255, ag = ag * weight / 255, ab = ab * weight / 255;
      }
      if ((ar | ag | ab) == 0) continue;
      const Uint32 pixel = *to;
      const unsigned nr = std::min(255u, ((pixel >> rs) & 0xFF) + ar);
      const unsigned ng = std::min(255u, ((pixel >> gs) & 0xFF) + ag);
      const unsigned nb = std::min(255u, ((pixel >> bs) & 0xFF) + ab);
      *to = (pixel & keep) | (Uint32{nr} << rs) | (Uint32{ng} << gs) | (Uint32{nb} << bs);
    }
  }
  return true;
}

void Backend::DrawTriangles(TextureStore* store, std::uint32_t textureId, const Vertex2D* vertices,
                            int vertexCount, const int* indices, int indexCount) {
  if (vertexCount <= 0) return;
  // The software renderer rasterises triangles slowly; rectangles go to its
  // fill and blit routines instead, which give the same pixels far faster.
  if (auto quad = AsAxisQuad(vertices, vertexCount, indices, indexCount)) {
    if (DrawAxisQuad(store, textureId, *quad)) return;
  }
  const float h = static_cast<float>(height());
  sdlVertices_.resize(static_cast<std::size_t>(vertexCount));
  for (int i = 0; i < vertexCount; ++i) {
    const Vertex2D& v = vertices[i];
    SDL_Vertex& s = sdlVertices_[static_cast<std::size_t>(i)];
    s.position = {v.position.x, h - v.position.y};
    s.color = {ToByte(v.color.r), ToByte(v.color.g), ToByte(v.color.b), ToByte(v.color.a)};
    s.tex_coord = {v.uv.x, v.uv.y};
  }
  SDL_Texture* texture = textureId && store ? Upload(*store, textureId) : nullptr;
  SDL_BlendMode mode = ToSdl(blend_);
  // A software renderer blends each triangle through a temporary surface of its own; opaque
  // colour blends to exactly the colour, which it writes straight away.
  if (!texture && mode == SDL_BLENDMODE_BLEND &&
      std::all_of(sdlVertices_.begin(), sdlVertices_.end(), [](const SDL_Vertex& s) { return s.color.a == 255; }))
    mode = SDL_BLENDMODE_NONE;
  if (texture) SDL_SetTextureBlendMode(texture, mode);
  SDL_SetRenderDrawBlendMode(renderer_, mode);
  SDL_RenderGeometry(renderer_, texture, sdlVertices_.data(), vertexCount, indices, indexCount);
}

Status Backend::ReadPixels(std::vector<std::uint8_t>& rgba, const PixelRect* area) {
  const SDL_Rect rect = area ? ToSdl(*area) : SDL_Rect{0, 0, width(), height()};
  rgba.assign(static_cast<std::size_t>(rect.w) * rect.h * 4, 0);
  if (SDL_RenderReadPixels(renderer_, &rect, SDL_PIXELFORMAT_RGBA32, rgba.data(), rect.w * 4) != 0)
    return Fail(std::string("cannot read the frame back: ") + SDL_GetError());
  return OkStatus();
}

void Backend::Present() {
  if (!window_) return;
  if (!keepsPixels_) {
    if (!presentRects_.empty() || presentAll_) SDL_RenderPresent(renderer_);
    presentAll_ = false;
    return;
  }
  // Bypasses SDL_RenderPresent, which would send the whole surface: only the changed pixels go.
  SDL_RenderFlush(renderer_);
  if (presentAll_) {
    SDL_UpdateWindowSurface(window_);
  } else if (!presentRects_.empty()) {
    SDL_UpdateWindowSurfaceRects(window_, presentRects_.data(), static_cast<int>(presentRects_.size()));
  }
  presentAll_ = false;
}

}  // namespace engine::detail
