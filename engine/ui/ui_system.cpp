// SPDX-License-Identifier: MIT
#include "engine/ui/ui_system.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/file_util.h"
#include "engine/render/renderer.h"
#include "engine/resources/resources.h"
#include "engine/ui/canvas.h"
#include "engine/ui/detail/font_cache.h"

namespace engine {

namespace {

constexpr const char* kSystemFontDir = "/usr/share/fonts/truetype/dejavu/";

const char* FontFile(FontStyle style) {
  return style == FontStyle::Bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
}

// A white square of `size` pixels whose alpha is `coverage(x, y)` at pixel centres.
template <class F>
Texture MakeAlphaTexture(int size, F coverage) {
  Renderer* r = Renderer::Current();
  if (!r) return {};
  std::vector<std::uint8_t> px(static_cast<std::size_t>(size) * size * 4, 255);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float a = std::clamp(coverage(x + 0.5f, y + 0.5f), 0.0f, 1.0f);
      px[(static_cast<std::size_t>(y) * size + x) * 4 + 3] = static_cast<std::uint8_t>(std::lround(a * 255));
    }
  }
  return r->CreateTexture(size, size, px).value_or({});
}

}  // namespace

UiSystem::UiSystem() : fonts_(std::make_unique<detail::FontCache>(*this)) {}
UiSystem::~UiSystem() = default;

UiSystem& UiSystem::Get() {
  Runtime& rt = Runtime::Get();
  if (auto* s = rt.GetService<UiSystem>()) return *s;
  return rt.AddService<UiSystem>();
}

UiSystem* UiSystem::Current() {
  Runtime* rt = Runtime::Current();
  return rt ? rt->GetService<UiSystem>() : nullptr;
}

std::string UiSystem::FontPath(FontStyle style) const {
  if (Runtime* rt = Runtime::Current()) {
    if (auto* store = rt->GetService<ResourceStore>(); store && !store->contentDir().empty()) {
      const std::string bundled = store->contentDir() + "/Fonts/" + FontFile(style);
      if (FileExists(bundled)) return bundled;
    }
  }
  const std::string system = std::string(kSystemFontDir) + FontFile(style);
  if (FileExists(system)) return system;
  return {};
}

Texture UiSystem::RoundedMask(int radius) {
  radius = std::clamp(radius, 1, 1024);
  auto it = rounded_.find(radius);
  if (it != rounded_.end() && it->second.valid()) return it->second;
  const int size = 2 * radius + 2;
  const float half = size * 0.5f;
  const float rf = static_cast<float>(radius);
  Texture t = MakeAlphaTexture(size, [&](float x, float y) {
    const float dx = std::max(0.0f, std::fabs(x - half) - (half - rf));
    const float dy = std::max(0.0f, std::fabs(y - half) - (half - rf));
    return rf - std::sqrt(dx * dx + dy * dy) + 0.5f;
  });
  rounded_[radius] = t;
  return t;
}

Texture UiSystem::ShadowMask(int radius, int blur) {
  radius = std::clamp(radius, 0, 1024);
  blur = std::clamp(blur, 1, 256);
  const auto key = std::make_pair(radius, blur);
  auto it = shadows_.find(key);
  if (it != shadows_.end() && it->second.valid()) return it->second;
  const int size = 2 * (radius + 2 * blur) + 2;
  const float half = size * 0.5f;
  const float inner = half - 2.0f * blur;  // the shape's half size
  const float rf = static_cast<float>(radius);
  const float sigma = blur * 0.5f;
  Texture t = MakeAlphaTexture(size, [&](float x, float y) {
    const float qx = std::fabs(x - half) - (inner - rf);
    const float qy = std::fabs(y - half) - (inner - rf);
    const float outside = std::sqrt(std::max(qx, 0.0f) * std::max(qx, 0.0f) + std::max(qy, 0.0f) * std::max(qy, 0.0f));
    const float sd = outside + std::min(std::max(qx, qy), 0.0f) - rf;
    return 0.5f * std::erfc(sd / (sigma * 1.41421356f));
  });
  shadows_[key] = t;
  return t;
}

Texture UiSystem::RingMask(int radius, int width) {
  radius = std::clamp(radius, 1, 1024);
  width = std::clamp(width, 1, radius);
  const auto key = std::make_pair(radius, width);
  auto it = rings_.find(key);
  if (it != rings_.end() && it->second.valid()) return it->second;
  const int size = 2 * radius + 2;
  const float half = size * 0.5f;
  const float rf = static_cast<float>(radius);
  const float wf = static_cast<float>(width);
  Texture t = MakeAlphaTexture(size, [&](float x, float y) {
    const float dx = std::max(0.0f, std::fabs(x - half) - (half - rf));
    const float dy = std::max(0.0f, std::fabs(y - half) - (half - rf));
    const float d = std::sqrt(dx * dx + dy * dy);
    return std::min(rf - d + 0.5f, d - (rf - wf) + 0.5f);
  });
  rings_[key] = t;
  return t;
}

void UiSystem::AddCanvas(Canvas* canvas) {
  RemoveCanvas(canvas);
  // Stable: equal orders keep the order they were enabled in, as the overlays do.
  auto at = std::upper_bound(canvases_.begin(), canvases_.end(), canvas->sortingOrder,
                             [](int order, const Canvas* c) { return order < c->sortingOrder; });
  canvases_.insert(at, canvas);
}

void UiSystem::RemoveCanvas(Canvas* canvas) { std::erase(canvases_, canvas); }

void UiSystem::OnShutdown() {
  if (Renderer* r = Renderer::Current()) {
    for (auto& [k, t] : rounded_) r->DestroyTexture(t);
    for (auto& [k, t] : shadows_) r->DestroyTexture(t);
    for (auto& [k, t] : rings_) r->DestroyTexture(t);
  }
  rounded_.clear();
  shadows_.clear();
  rings_.clear();
  canvases_.clear();
}

}  // namespace engine
