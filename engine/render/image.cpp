// SPDX-License-Identifier: MIT
// PNG/JPEG decoding and PNG encoding through SDL2_image.
#include "engine/render/image.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

#include "engine/core/file_util.h"

namespace engine {
namespace {

bool WellFormed(const Image& image) {
  return image.width > 0 && image.height > 0 && image.width <= kMaxImageSide && image.height <= kMaxImageSide &&
         image.pixels.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

// An SDL stream that appends what is written to a string.
SDL_RWops* OpenStringWriter(std::string& out) {
  SDL_RWops* rw = SDL_AllocRW();
  if (!rw) return nullptr;
  rw->type = SDL_RWOPS_UNKNOWN;
  rw->hidden.unknown.data1 = &out;
  rw->hidden.unknown.data2 = nullptr;
  rw->size = [](SDL_RWops* ctx) -> Sint64 { return static_cast<std::string*>(ctx->hidden.unknown.data1)->size(); };
  rw->seek = [](SDL_RWops* ctx, Sint64 offset, int whence) -> Sint64 {
    // PNG writers only ask where they are; appending is all that is supported.
    auto* s = static_cast<std::string*>(ctx->hidden.unknown.data1);
    if (offset == 0 && (whence == RW_SEEK_CUR || whence == RW_SEEK_END)) return static_cast<Sint64>(s->size());
    return -1;
  };
  rw->read = [](SDL_RWops*, void*, size_t, size_t) -> size_t { return 0; };
  rw->write = [](SDL_RWops* ctx, const void* data, size_t size, size_t count) -> size_t {
    static_cast<std::string*>(ctx->hidden.unknown.data1)->append(static_cast<const char*>(data), size * count);
    return count;
  };
  rw->close = [](SDL_RWops* ctx) -> int {
    SDL_FreeRW(ctx);
    return 0;
  };
  return rw;
}

}  // namespace

Color Image::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height || !WellFormed(*this)) return Color::clear();
  const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
  return Color::FromRGBA8(p[0], p[1], p[2], p[3]);
}

Result<Image> LoadImageFile(const std::string& path) {
  SDL_Surface* loaded = IMG_Load(path.c_str());
  if (!loaded) {
    return Fail("cannot load the image " + path + ": " + IMG_GetError());
  }
  if (loaded->w > kMaxImageSide || loaded->h > kMaxImageSide) {
    SDL_FreeSurface(loaded);
    return Fail("the image " + path + " is too large");
  }
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  if (!rgba) {
    return Fail("cannot convert the image " + path + ": " + SDL_GetError());
  }
  Image image;
  image.width = rgba->w;
  image.height = rgba->h;
  image.pixels.resize(static_cast<std::size_t>(rgba->w) * rgba->h * 4);
  SDL_LockSurface(rgba);
  for (int y = 0; y < rgba->h; ++y) {
    std::memcpy(&image.pixels[static_cast<std::size_t>(y) * rgba->w * 4],
                static_cast<const std::uint8_t*>(rgba->pixels) + static_cast<std::size_t>(y) * rgba->pitch,
                static_cast<std::size_t>(rgba->w) * 4);
  }
  SDL_UnlockSurface(rgba);
  SDL_FreeSurface(rgba);
  return image;
}

Result<std::string> EncodePng(const Image& image) {
  if (!WellFormed(image)) {
    return Fail("the image has no pixels or a wrong pixel count");
  }
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(image.pixels.data()),
                                                            image.width, image.height, 32, image.width * 4,
                                                            SDL_PIXELFORMAT_RGBA32);
  if (!surface) {
    return Fail(std::string("cannot wrap the pixels: ") + SDL_GetError());
  }
  std::string bytes;
  SDL_RWops* out = OpenStringWriter(bytes);
  const int rc = out ? IMG_SavePNG_RW(surface, out, 1) : -1;
  SDL_FreeSurface(surface);
  if (rc != 0 || bytes.empty()) {
    return Fail(std::string("cannot encode the PNG: ") + IMG_GetError());
  }
  return bytes;
}

Status SavePng(const Image& image, const std::string& path) {
  auto bytes = EncodePng(image);
  if (!bytes) return bytes.error();
  if (auto written = WriteFileAtomically(path, *bytes); !written) {
    return Fail("cannot write " + path + ": " + written.error().message);
  }
  return OkStatus();
}

}  // namespace engine
