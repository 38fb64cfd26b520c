// SPDX-License-Identifier: MIT
// The renderer service: frame drawing, textures, overlay layers, screenshots.
#include "engine/render/renderer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/debug.h"
#include "engine/render/camera.h"
#include "engine/render/detail/backend.h"
#include "engine/render/detail/texture_store.h"
#include "engine/render/detail/world_drawing.h"
#include "engine/render/world_renderer.h"

namespace engine {

Renderer::Renderer() : textures_(std::make_shared<detail::TextureStore>()) {}

Renderer::~Renderer() { backend_.reset(); }

Renderer* Renderer::Current() {
  Runtime* rt = Runtime::Current();
  return rt ? rt->GetService<Renderer>() : nullptr;
}

Status Renderer::OpenWindow(const WindowOptions& options) {
  if (options.width < 1 || options.height < 1 || options.width > kMaxImageSide || options.height > kMaxImageSide)
    return Fail("the window size must be between 1 and " + std::to_string(kMaxImageSide) + " pixels");
  if (options.renderer != "software" && options.renderer != "opengl")
    return Fail("the window renderer is software or opengl, not '" + options.renderer + "'");
  const auto kind = options.renderer == "opengl" ? detail::Backend::WindowKind::OpenGL
                                                 : detail::Backend::WindowKind::Software;
  detail::Backend::WindowRequest request;
  request.title = options.title;
  if (options.x && options.y) {
    request.x = *options.x;
    request.y = *options.y;
  }
  request.width = options.width;
  request.height = options.height;
  request.resizable = options.resizable;
  request.vsync = options.vsync;
  request.fullscreen = options.fullscreen;
  request.kind = kind;
  if (options.icon.width > 0 && options.icon.pixels.size() == static_cast<std::size_t>(options.icon.width) *
                                                                  options.icon.height * 4) {
    request.iconRgba = options.icon.pixels.data();
    request.iconWidth = options.icon.width;
    request.iconHeight = options.icon.height;
  }
  auto backend = detail::Backend::CreateWindowed(request);
  if (!backend) return backend.error();
  backend_ = std::move(*backend);
  return OkStatus();
}

bool Renderer::hasWindow() const { return backend_ && backend_->windowed(); }

std::optional<WindowGeometry> Renderer::windowGeometry() const {
  if (!hasWindow()) return std::nullopt;
  SDL_Window* window = backend_->window();
  WindowGeometry g;
  g.fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_GetWindowPosition(window, &g.x, &g.y);
  SDL_GetWindowSize(window, &g.width, &g.height);
  return g;
}

std::string Renderer::windowRendererName() const { return hasWindow() ? backend_->rendererName() : "none"; }

void Renderer::WaitForEvents(double seconds) {
  if (!hasWindow() || seconds <= 0) return;
  SDL_WaitEventTimeout(nullptr, static_cast<int>(std::ceil(seconds * 1000)));
}

void Renderer::RepaintWindow() {
  if (hasWindow()) backend_->RepaintWindow();
}

int Renderer::width() const { return hasWindow() ? backend_->width() : headlessWidth_; }
int Renderer::height() const { return hasWindow() ? backend_->height() : headlessHeight_; }

bool Renderer::SetHeadlessSize(int width, int height) {
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) return false;
  headlessWidth_ = width;
  headlessHeight_ = height;
  return true;
}

Result<Texture> Renderer::CreateTexture(int width, int height, std::span<const std::uint8_t> rgba) {
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
    return Fail("a texture side must be between 1 and " + std::to_string(kMaxImageSide) + " pixels");
  if (rgba.size() != static_cast<std::size_t>(width) * height * 4) {
    return Fail("a texture of " + std::to_string(width) + "x" + std::to_string(height) + " needs " +
                std::to_string(static_cast<std::size_t>(width) * height * 4) + " bytes, got " +
                std::to_string(rgba.size()));
  }
  detail::TextureData data;
  data.width = width;
  data.height = height;
  data.pixels.assign(rgba.begin(), rgba.end());
  return textures_->Add(std::move(data));
}

Result<Texture> Renderer::CreateTexture(const Image& image) {
  return CreateTexture(image.width, image.height, image.pixels);
}

bool Renderer::UpdateTexture(const Texture& texture, std::span<const std::uint8_t> rgba) {
  detail::TextureData* data = textures_->Find(texture);
  if (!data || rgba.size() != data->pixels.size()) return false;
  std::copy(rgba.begin(), rgba.end(), data->pixels.begin());
  ++data->version;
  return true;
}

void Renderer::DestroyTexture(const Texture& texture) {
  const std::uint32_t id = texture.id();
  if (textures_->Remove(texture) && backend_) backend_->Forget(id);
}

Result<Texture> Renderer::LoadTexture(const std::string& path) {
  auto image = LoadImageFile(path);
  if (!image) return image.error();
  return CreateTexture(*image);
}

std::size_t Renderer::textureCount() const { return textures_->size(); }

Texture Renderer::CachedTexture(const std::string& key, const std::function<Texture(Renderer&)>& make) {
  auto it = cachedTextures_.find(key);
  if (it != cachedTextures_.end() && it->second.valid()) return it->second;
  Texture made = make(*this);
  if (made.valid()) cachedTextures_[key] = made;
  return made;
}

int Renderer::AddOverlay(int order, OverlayFn draw) {
  const int id = nextOverlayId_++;
  Overlay overlay{id, order, std::move(draw)};
  // Kept sorted; a new layer goes after the others of its order.
  auto at = std::upper_bound(overlays_.begin(), overlays_.end(), order,
                             [](int o, const Overlay& existing) { return o < existing.order; });
  overlays_.insert(at, std::move(overlay));
  return id;
}

void Renderer::RemoveOverlay(int id) {
  std::erase_if(overlays_, [id](const Overlay& o) { return o.id == id; });
}

void Renderer::RequestScreenshot(std::string path, std::optional<double> atGameTime) {
  shot_ = ShotRequest{std::move(path), atGameTime};
  shotWritten_ = false;
  shotError_.reset();
}

Status Renderer::EnsureOffscreen() {
  if (backend_ && backend_->windowed()) return OkStatus();
  if (!backend_) {
    auto made = detail::Backend::CreateOffscreen(headlessWidth_, headlessHeight_);
    if (!made) return made.error();
    backend_ = std::move(*made);
    return OkStatus();
  }
  if (backend_->width() != headlessWidth_ || backend_->height() != headlessHeight_)
    return backend_->ResizeOffscreen(headlessWidth_, headlessHeight_);
  return OkStatus();
}

void Renderer::DrawFrame(detail::Backend& backend) {
  ++framesDrawn_;
  backend.SetClip(nullptr);
  backend.SetBlend(BlendMode::Alpha);
  Camera* camera = Camera::main();
  backend.Clear(camera ? camera->backgroundColor : Color::black());
  const int w = backend.width(), h = backend.height();
  if (camera) {
    CameraProjection projection = camera->projection();
    projection.pixelWidth = w;
    projection.pixelHeight = h;
    // Still backdrops first, as pictures; their renderers are left out of the world list.
    std::vector<const WorldRenderer*> pictured;
    DrawBackdrops(backend, projection, camera->backgroundColor, pictured);
    std::sort(pictured.begin(), pictured.end(), std::less<>{});
    detail::DrawWorldList(backend, textures_.get(), CollectWorld(projection, pictured));
  }
  // Layers may add or remove layers while drawing; draw the ones present now.
  const std::vector<Overlay> layers = overlays_;
  for (const Overlay& layer : layers) {
    if (!layer.draw) continue;
    Painter painter(backend, w, h);
    layer.draw(painter);
  }
  backend.SetClip(nullptr);
  backend.EndFrame();
}

}  // namespace engine

namespace engine::detail {

void DrawWorldList(Backend& backend, TextureStore* store, const WorldDrawList& list, Vector2 offset) {
  const auto& items = list.items();
  if (items.empty()) return;
  if (offset.x == 0 && offset.y == 0) {
    backend.PrepareVertices(list.vertices().data(), static_cast<int>(list.vertices().size()));
  } else {
    std::vector<Vertex2D> moved = list.vertices();
    for (Vertex2D& v : moved) v.position = v.position + offset;
    backend.PrepareVertices(moved.data(), static_cast<int>(moved.size()));
  }
  // Consecutive items with the same texture and blend mode go in one call.
  std::vector<int> batch;
  const int* all = list.indices().data();
  for (std::size_t i = 0; i < items.size();) {
    const WorldDrawItem& first = items[i];
    batch.clear();
    std::size_t j = i;
    while (j < items.size() && items[j].texture.id() == first.texture.id() && items[j].blend == first.blend) {
      batch.insert(batch.end(), all + items[j].firstIndex, all + items[j].firstIndex + items[j].indexCount);
      ++j;
    }
    backend.SetBlend(first.blend);
    backend.DrawPrepared(store, first.texture.valid() ? first.texture.id() : 0, batch.data(),
                         static_cast<int>(batch.size()));
    i = j;
  }
}

}  // namespace engine::detail

namespace engine {

void Renderer::InvalidateFrame() {
  if (backend_) backend_->Invalidate();
}

std::int64_t Renderer::lastRedrawnPixels() const { return backend_ ? backend_->lastRedrawnPixels() : 0; }

void Renderer::WriteScreenshot(const std::string& path) {
  Image image;
  image.width = backend_->width();
  image.height = backend_->height();
  Status written = backend_->ReadPixels(image.pixels);
  if (written) written = SavePng(image, path);
  if (!written) {
    shotError_ = written.error().message;
    Debug::LogError("Screenshot not written: " + *shotError_);
  } else {
    shotWritten_ = true;
    Debug::Log("Screenshot written to " + path);
  }
  shot_.reset();
}

void Renderer::OnRender() {
  const bool due = shot_ && shot_->at && Time::time() + 1e-9 >= *shot_->at;
  if (hasWindow()) {
    if (due && !backend_->keepsPixels()) backend_->Invalidate();
    DrawFrame(*backend_);
    if (due) WriteScreenshot(shot_->path);
    backend_->Present();
    return;
  }
  if (!due) return;
  if (auto ready = EnsureOffscreen(); !ready) {
    shotError_ = ready.error().message;
    shot_.reset();
    Debug::LogError("Screenshot not written: " + *shotError_);
    return;
  }
  DrawFrame(*backend_);
  WriteScreenshot(shot_->path);
}

void Renderer::CapturePendingScreenshot() {
  if (!shot_) return;
  if (shot_->at) {
    shotError_ = "the run ended at " + std::to_string(Time::time()) + " s of game time, before the screenshot time " +
                 std::to_string(*shot_->at) + " s";
    Debug::LogError("Screenshot not written: " + *shotError_);
    shot_.reset();
    return;
  }
  if (auto ready = EnsureOffscreen(); !ready) {
    shotError_ = ready.error().message;
    shot_.reset();
    Debug::LogError("Screenshot not written: " + *shotError_);
    return;
  }
  DrawFrame(*backend_);
  WriteScreenshot(shot_->path);
}

Result<Image> Renderer::CaptureFrame() {
  if (auto ready = EnsureOffscreen(); !ready) return ready.error();
  // A frame that changed nothing is not drawn, and buffers that are not kept hold nothing to read.
  if (!backend_->keepsPixels()) backend_->Invalidate();
  DrawFrame(*backend_);
  Image image;
  image.width = backend_->width();
  image.height = backend_->height();
  if (auto read = backend_->ReadPixels(image.pixels); !read) return read.error();
  return image;
}

void Renderer::OnShutdown() {
  overlays_.clear();
  backend_.reset();
}

int Screen::width() {
  Renderer* r = Renderer::Current();
  return r ? r->width() : 720;
}

int Screen::height() {
  Renderer* r = Renderer::Current();
  return r ? r->height() : 1280;
}

}  // namespace engine
