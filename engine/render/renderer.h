// SPDX-License-Identifier: MIT
// Renderer: the drawing service. Owns the window (or, in headless runs, an
// offscreen surface made only when a screenshot is asked for), the textures,
// and the frame: clear, the 3D world through the main camera, then the 2D
// overlay layers in order. Screen: the output size for everyone else.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "engine/core/runtime.h"
#include "engine/render/image.h"
#include "engine/render/painter.h"
#include "engine/render/texture.h"

namespace engine {

namespace detail {
class Backend;
class TextureStore;
}  // namespace detail

struct CameraProjection;
class WorldBackdrop;
class WorldRenderer;

struct WindowOptions {
  std::string title = "Kelvora";
  int width = 720;  // portrait by default
  int height = 1280;
  bool resizable = true;
  bool vsync = true;
  // How the window is drawn: "software" (only what changed is drawn and sent to the display)
  // or "opengl" (SDL's OpenGL renderer; falls back to software when it cannot be had).
  std::string renderer = "software";
  // Where the window opens, in desktop pixels; none: centred.
  std::optional<int> x, y;
  bool fullscreen = false;
  Image icon;  // RGBA; empty: the desktop's default
};

// Where a window is and how big, to open it there again.
struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool fullscreen = false;
};

class Renderer final : public RuntimeService {
 public:
  // Draws (pixels, bottom-left origin) after the world; see painter.h.
  using OverlayFn = std::function<void(Painter&)>;

  // A renderer without a window: nothing is drawn until a screenshot is asked for.
  Renderer();
  ~Renderer() override;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // The running game's renderer, or null (no runtime, or none added).
  static Renderer* Current();

  // Opens the window with an accelerated renderer, falling back to software. Fails when no
  // window can be made.
  Status OpenWindow(const WindowOptions& options);
  bool hasWindow() const;
  // The window's place and size (its size before fullscreen); none without a window.
  std::optional<WindowGeometry> windowGeometry() const;
  // The window's SDL renderer ("software", "opengl"), or "none".
  std::string windowRendererName() const;
  // Waits until an event (input, the window) arrives or `seconds` pass, without taking it.
  // Returns at once without a window.
  void WaitForEvents(double seconds);
  // The display lost the window's pixels (uncovered, restored): the next frame sends them all.
  void RepaintWindow();
  // True once a drawing back end exists: the window's, or the offscreen one.
  bool hasBackend() const { return backend_ != nullptr; }

  // Output size in pixels: the window's drawable size, else the headless size.
  int width() const;
  int height() const;
  // Size of headless frames and screenshots (default 720 x 1280), 1..kMaxImageSide.
  bool SetHeadlessSize(int width, int height);

  // ---- textures (RGBA, rows top to bottom, width * height * 4 bytes) ----
  // The pixels are kept, so textures survive back ends made later (headless
  // screenshots) or lost. Fails on bad sizes.
  Result<Texture> CreateTexture(int width, int height, std::span<const std::uint8_t> rgba);
  Result<Texture> CreateTexture(const Image& image);
  // Replaces the pixels (same size). False when the handle is invalid or the size is wrong.
  bool UpdateTexture(const Texture& texture, std::span<const std::uint8_t> rgba);
  // Frees the texture; the handle (and its copies) become invalid. No-op when already invalid.
  void DestroyTexture(const Texture& texture);
  // A PNG or JPEG file as a texture.
  Result<Texture> LoadTexture(const std::string& path);
  std::size_t textureCount() const;
  // Pictures computed once and kept for this renderer's life, by a key that names what they show
  // (kind, size, colours): the texture kept under `key`, else the one `make` returns, kept unless
  // invalid. A destroyed texture is made again.
  Texture CachedTexture(const std::string& key, const std::function<Texture(Renderer&)>& make);

  // ---- overlay layers ----
  // Lower orders draw first (below); equal orders in the order added. The
  // callback runs only when a frame is actually drawn. Returns an id > 0.
  int AddOverlay(int order, OverlayFn draw);
  // No-op for unknown ids.
  void RemoveOverlay(int id);

  // ---- screenshots ----
  // Writes the first frame whose game time reaches `atGameTime` as a PNG; with
  // no time, the frame at quit (see CapturePendingScreenshot). Replaces any
  // earlier request.
  void RequestScreenshot(std::string path, std::optional<double> atGameTime);
  bool screenshotPending() const { return shot_.has_value(); }
  // Set once a requested screenshot has been written.
  bool screenshotWritten() const { return shotWritten_; }
  // Set when writing a requested screenshot failed: the reason.
  const std::optional<std::string>& screenshotError() const { return shotError_; }
  // At quit: writes a pending screenshot that has no time, of the current
  // state; a timed one whose time never came fails with a reason.
  void CapturePendingScreenshot();
  // Draws the current state into an image now (headless: on the offscreen surface).
  Result<Image> CaptureFrame();

  // Frames drawn so far (window frames, screenshots and captures).
  std::uint64_t framesDrawn() const { return framesDrawn_; }
  // Headless frames draw again only the pixels that can differ from the
  // frame before; these are how many that was last time (all of them for a
  // frame drawn in full, such as the first, a resized one or any window frame).
  std::int64_t lastRedrawnPixels() const;
  // Draws the next frame in full.
  void InvalidateFrame();

  void OnRender() override;
  void OnShutdown() override;

 private:
  Status EnsureOffscreen();
  void DrawFrame(detail::Backend& backend);
  // Draws the pictures of the active still backdrops (made again where they changed) and adds
  // the renderers they cover to `pictured`.
  void DrawBackdrops(detail::Backend& backend, const CameraProjection& projection, Color background,
                     std::vector<const WorldRenderer*>& pictured);
  // Makes `backdrop`'s picture (and its lights') for `projection`; false when no surface could be had.
  bool MakeBackdropPicture(WorldBackdrop& backdrop, const CameraProjection& projection, Color background,
                           const std::vector<const WorldRenderer*>& still, const std::vector<const WorldRenderer*>& lights);
  void WriteScreenshot(const std::string& path);

  std::shared_ptr<detail::TextureStore> textures_;
  std::unique_ptr<detail::Backend> backend_;
  int headlessWidth_ = 720;
  int headlessHeight_ = 1280;
  struct Overlay {
    int id;
    int order;
    OverlayFn draw;
  };
  std::vector<Overlay> overlays_;
  int nextOverlayId_ = 1;
  std::map<std::string, Texture, std::less<>> cachedTextures_;
  struct ShotRequest {
    std::string path;
    std::optional<double> at;
  };
  std::optional<ShotRequest> shot_;
  bool shotWritten_ = false;
  std::optional<std::string> shotError_;
  std::uint64_t framesDrawn_ = 0;
};

// The output size, for layout (the interface's canvas scaler reads it).
class Screen {
 public:
  static int width();
  static int height();
};

}  // namespace engine
