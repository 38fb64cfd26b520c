// SPDX-License-Identifier: MIT
#include "engine/ui/detail/font_cache.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstring>

#include "engine/core/debug.h"
#include "engine/core/file_util.h"

namespace engine::detail {

namespace {
// Faces kept open at once; labels use a handful of sizes, a resize adds more.
constexpr std::size_t kMaxFaces = 48;
}  // namespace

FontCache::~FontCache() {
  for (auto& [key, face] : fonts_) TTF_CloseFont(face.font);
  fonts_.clear();
  files_.clear();
  if (ttfReady_) TTF_Quit();
}

TTF_Font* FontCache::Get(FontStyle style, int px) {
  px = std::clamp(px, 1, 512);
  const auto key = std::make_pair(static_cast<int>(style), px);
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second.font;
  if (ttfFailed_ || missing_[key.first]) return nullptr;
  if (!ttfReady_) {
    if (TTF_Init() != 0) {
      Debug::LogError(std::string("UI: cannot start the font library: ") + TTF_GetError());
      ttfFailed_ = true;
      return nullptr;
    }
    ttfReady_ = true;
  }
  std::string path;
  std::shared_ptr<const std::string> bytes = FileBytes(style, &path);
  // From memory, so a glyph seen for the first time never seeks or reads the file.
  SDL_RWops* rw = bytes ? SDL_RWFromConstMem(bytes->data(), static_cast<int>(bytes->size())) : nullptr;
  TTF_Font* font = rw ? TTF_OpenFontRW(rw, 1, px) : nullptr;
  if (!font) {
    const char* why = path.empty() ? "" : bytes ? TTF_GetError() : "cannot read the file";
    Debug::LogError("UI: cannot open the font " + (path.empty() ? std::string("(none found)") : path) +
                    (path.empty() ? "" : std::string(": ") + why));
    missing_[key.first] = true;
    return nullptr;
  }
  TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
  if (fonts_.size() >= kMaxFaces) {
    TTF_CloseFont(fonts_.begin()->second.font);
    fonts_.erase(fonts_.begin());
  }
  fonts_[key] = Face{font, std::move(bytes)};
  return font;
}

std::shared_ptr<const std::string> FontCache::FileBytes(FontStyle style, std::string* path) {
  *path = ui_.FontPath(style);
  if (path->empty()) return nullptr;
  auto& slot = files_[*path];
  if (!slot) {
    if (auto data = ReadFile(*path); data && !data->empty()) {
      slot = std::make_shared<const std::string>(std::move(*data));
    }
  }
  return slot;
}

bool FontCache::Available(FontStyle style, int px) { return Get(style, px) != nullptr; }

int FontCache::Measure(FontStyle style, int px, std::string_view text) {
  if (text.empty()) return 0;
  TTF_Font* font = Get(style, px);
  if (!font) return 0;
  const std::string s(text);
  int w = 0, h = 0;
  if (TTF_SizeUTF8(font, s.c_str(), &w, &h) != 0) return 0;
  return w;
}

int FontCache::LineSkip(FontStyle style, int px) {
  TTF_Font* font = Get(style, px);
  return font ? TTF_FontLineSkip(font) : px;
}

std::optional<Image> FontCache::Render(FontStyle style, int px, const std::vector<std::string>& lines, int align,
                                       int lineStep) {
  TTF_Font* font = Get(style, px);
  if (!font || lines.empty()) return std::nullopt;
  const SDL_Color white{255, 255, 255, 255};
  std::vector<SDL_Surface*> surfaces;
  int width = 1;
  for (const std::string& line : lines) {
    SDL_Surface* s = line.empty() ? nullptr : TTF_RenderUTF8_Blended(font, line.c_str(), white);
    surfaces.push_back(s);
    if (s) width = std::max(width, s->w);
  }
  const int lineHeight = TTF_FontHeight(font);
  const int height = std::max(1, lineStep * static_cast<int>(lines.size() - 1) + lineHeight);
  if (width > kMaxImageSide || height > kMaxImageSide) {
    for (SDL_Surface* s : surfaces) SDL_FreeSurface(s);
    return std::nullopt;
  }
  Image image;
  image.width = width;
  image.height = height;
  // White everywhere, so filtered edges never darken; coverage goes in alpha.
  image.pixels.assign(static_cast<std::size_t>(width) * height * 4, 255);
  for (std::size_t k = 3; k < image.pixels.size(); k += 4) image.pixels[k] = 0;
  for (std::size_t i = 0; i < surfaces.size(); ++i) {
    SDL_Surface* s = surfaces[i];
    if (!s) continue;
    SDL_Surface* argb = s->format->format == SDL_PIXELFORMAT_ARGB8888
                            ? s
                            : SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    if (argb) {
      const int x0 = align == 1 ? (width - argb->w) / 2 : align == 2 ? width - argb->w : 0;
      const int y0 = static_cast<int>(i) * lineStep;
      SDL_LockSurface(argb);
      for (int y = 0; y < argb->h && y0 + y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(argb->pixels) +
                                                                 static_cast<std::size_t>(y) * argb->pitch);
        std::uint8_t* out = image.pixels.data() + (static_cast<std::size_t>(y0 + y) * width + x0) * 4;
        for (int x = 0; x < argb->w && x0 + x < width; ++x, out += 4) {
          const std::uint8_t a = static_cast<std::uint8_t>(row[x] >> 24);
          out[3] = std::max(out[3], a);
        }
      }
      SDL_UnlockSurface(argb);
      if (argb != s) SDL_FreeSurface(argb);
    }
    SDL_FreeSurface(s);
  }
  return image;
}

}  // namespace engine::detail
