// SPDX-License-Identifier: MIT
// Still backdrops: their pictures, when they are made again, and how a frame draws them.
#include "engine/render/world_backdrop.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/debug.h"
#include "engine/core/game_object.h"
#include "engine/core/runtime.h"
#include "engine/render/camera.h"
#include "engine/render/detail/backend.h"
#include "engine/render/detail/texture_store.h"
#include "engine/render/detail/world_drawing.h"
#include "engine/render/renderer.h"

namespace engine {
namespace detail {

// What a list of shapes drew, in drawing order, to tell whether a picture still shows it.
struct BackdropShapes {
  struct Part {
    int order = 0;
    std::uint32_t texture = 0;
    std::uint64_t version = 0;
    BlendMode blend = BlendMode::Alpha;
    int count = 0;
    bool operator==(const Part&) const = default;
  };
  std::vector<Part> parts;
  std::vector<Vertex2D> vertices;
};

}  // namespace detail

using Drawing = detail::BackdropShapes;

struct WorldBackdrop::Picture {
  int width = 0, height = 0;  // the screen it was made for
  int margin = 0;             // pixels drawn beyond each edge, for the shake to uncover
  Vector3 rest;               // where the backdrop's object was when it was made
  Texture texture;            // (width + 2 margin) x (height + 2 margin)
  Drawing still;
  struct Glow {
    const WorldRenderer* light = nullptr;
    bool lit = false;     // drawn at all when the picture was made
    Drawing drawing;      // at full strength
    Texture texture;      // what it adds at full strength; none when it adds nothing
    detail::PixelRect at;  // in the picture's pixels, top-left origin
  };
  std::vector<Glow> glows;
};

WorldBackdrop::WorldBackdrop() = default;
WorldBackdrop::~WorldBackdrop() = default;

void WorldBackdrop::OnDestroy() {
  Renderer* renderer = Renderer::Current();
  if (!picture_ || !renderer) return;
  renderer->DestroyTexture(picture_->texture);
  for (const Picture::Glow& g : picture_->glows) renderer->DestroyTexture(g.texture);
  picture_.reset();
}

namespace {

// `alphaScale` multiplies every vertex's alpha: a light recorded at full strength.
Drawing Capture(const WorldDrawList& list, detail::TextureStore& store, float alphaScale) {
  Drawing d;
  const auto& vertices = list.vertices();
  const auto& indices = list.indices();
  for (const WorldDrawItem& item : list.items()) {
    const detail::TextureData* data = item.texture.valid() ? store.FindId(item.texture.id()) : nullptr;
    d.parts.push_back({item.sortingOrder, data ? item.texture.id() : 0u, data ? data->version : 0u, item.blend,
                       item.indexCount});
    for (int i = item.firstIndex; i < item.firstIndex + item.indexCount; ++i) {
      Vertex2D v = vertices[static_cast<std::size_t>(indices[static_cast<std::size_t>(i)])];
      v.color.a *= alphaScale;
      d.vertices.push_back(v);
    }
  }
  return d;
}

// Equal within what no pixel shows: a hundredth of a pixel, and colours and texture
// coordinates within rounding (the backdrop seen from a camera moved with it lands within
// float error of where it was).
bool SameDrawing(const Drawing& a, const Drawing& b) {
  if (a.parts != b.parts || a.vertices.size() != b.vertices.size()) return false;
  auto near = [](float x, float y, float tolerance) { return std::fabs(x - y) <= tolerance; };
  for (std::size_t i = 0; i < a.vertices.size(); ++i) {
    const Vertex2D &p = a.vertices[i], &q = b.vertices[i];
    if (!near(p.position.x, q.position.x, 0.01f) || !near(p.position.y, q.position.y, 0.01f) ||
        !near(p.uv.x, q.uv.x, 1e-5f) || !near(p.uv.y, q.uv.y, 1e-5f) || !near(p.color.r, q.color.r, 1e-4f) ||
        !near(p.color.g, q.color.g, 1e-4f) || !near(p.color.b, q.color.b, 1e-4f) ||
        !near(p.color.a, q.color.a, 1e-4f))
      return false;
  }
  return true;
}

float Strength(const WorldDrawList& list) {
  float most = 0;
  for (const Vertex2D& v : list.vertices()) most = std::max(most, v.color.a);
  return most;
}

bool AllAdditive(const WorldDrawList& list) {
  return std::all_of(list.items().begin(), list.items().end(),
                     [](const WorldDrawItem& item) { return item.blend == BlendMode::Additive; });
}

WorldDrawList Draw(const CameraProjection& projection, const std::vector<const WorldRenderer*>& renderers) {
  WorldDrawList list(projection);
  for (const WorldRenderer* r : renderers) r->Draw(list);
  list.Sort();
  return list;
}

// Copies `texture` (tw x th) part (u0, v0)..(u1, v1) onto the screen rectangle x0..x1, y0..y1
// (bottom-left origin).
void CopyPicture(detail::Backend& backend, detail::TextureStore* store, const Texture& texture, float x0, float y0,
                 float x1, float y1, float u0, float v0, float u1, float v1, Color color, BlendMode blend) {
  const Vertex2D quad[4] = {{{x0, y1}, color, {u0, v0}},
                            {{x1, y1}, color, {u1, v0}},
                            {{x1, y0}, color, {u1, v1}},
                            {{x0, y0}, color, {u0, v1}}};
  const int indices[6] = {0, 1, 2, 0, 2, 3};
  backend.SetBlend(blend);
  backend.Geometry(store, texture.id(), quad, 4, indices, 6);
}

}  // namespace

bool Renderer::MakeBackdropPicture(WorldBackdrop& backdrop, const CameraProjection& projection, Color background,
                                   const std::vector<const WorldRenderer*>& still,
                                   const std::vector<const WorldRenderer*>& lights) {
  WorldBackdrop::Picture& pic = *backdrop.picture_;
  const int w = projection.pixelWidth, h = projection.pixelHeight;
  // Enough for a shake of a few percent of the screen to uncover only what was drawn.
  const int margin = std::max(16, h / 20);
  const int pw = w + 2 * margin, ph = h + 2 * margin;
  if (pw > kMaxImageSide || ph > kMaxImageSide) return false;
  auto made = detail::Backend::CreateOffscreen(pw, ph);
  if (!made) {
    Debug::LogWarning("The backdrop is drawn shape by shape: " + made.error().message);
    return false;
  }
  const std::unique_ptr<detail::Backend> surface = std::move(*made);
  const Vector2 offset{static_cast<float>(margin), static_cast<float>(margin)};
  // Draws `list` over the background, limited to `area` when given.
  auto drawOn = [&](const WorldDrawList& list, const detail::PixelRect* area) {
    surface->Invalidate();
    surface->Clear(background);
    const SDL_Rect clip = area ? SDL_Rect{area->x, area->y, area->w, area->h} : SDL_Rect{};
    surface->SetClip(area ? &clip : nullptr);
    detail::DrawWorldList(*surface, textures_.get(), list, offset);
    surface->SetClip(nullptr);
    surface->EndFrame();
  };

  const WorldDrawList stillList = Draw(projection, still);
  drawOn(stillList, nullptr);
  std::vector<std::uint8_t> base;
  if (auto read = surface->ReadPixels(base); !read) {
    Debug::LogWarning("The backdrop is drawn shape by shape: " + read.error().message);
    return false;
  }
  DestroyTexture(pic.texture);
  for (const WorldBackdrop::Picture::Glow& g : pic.glows) DestroyTexture(g.texture);
  pic.glows.clear();
  pic.texture = CreateTexture(pw, ph, base).value_or({});
  pic.still = Capture(stillList, *textures_, 1);
  pic.width = w;
  pic.height = h;
  pic.margin = margin;

  // Each light is drawn once, at full strength, in its place among the still shapes (what lies
  // over it dims it as it would), and what it adds is kept as its own picture.
  for (const WorldRenderer* light : lights) {
    WorldBackdrop::Picture::Glow g;
    g.light = light;
    WorldDrawList alone(projection);
    light->Draw(alone);
    const float strength = Strength(alone);
    g.lit = strength > 0;
    if (g.lit) {
      alone.Sort();
      g.drawing = Capture(alone, *textures_, 1 / strength);
      float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
      for (const Vertex2D& v : alone.vertices()) {
        x0 = std::min(x0, v.position.x), x1 = std::max(x1, v.position.x);
        y0 = std::min(y0, v.position.y), y1 = std::max(y1, v.position.y);
      }
      const detail::PixelRect reach{static_cast<int>(std::floor(x0)) + margin - 2,
                                    ph - (static_cast<int>(std::ceil(y1)) + margin) - 2,
                                    static_cast<int>(std::ceil(x1) - std::floor(x0)) + 4,
                                    static_cast<int>(std::ceil(y1) - std::floor(y0)) + 4};
      const auto area = std::isfinite(x0) && std::isfinite(y1) ? detail::Intersect(reach, {0, 0, pw, ph})
                                                                 : std::nullopt;
      if (area) {
        WorldDrawList lit(projection);
        for (const WorldRenderer* r : still) r->Draw(lit);
        const std::size_t first = lit.vertices().size();
        light->Draw(lit);
        lit.ScaleAlphaFrom(first, 1 / strength);
        lit.Sort();
        drawOn(lit, &*area);
        std::vector<std::uint8_t> shown;
        if (surface->ReadPixels(shown, &*area)) {
          std::vector<std::uint8_t> added(shown.size(), 0);
          bool any = false;
          for (int y = 0; y < area->h; ++y) {
            for (int x = 0; x < area->w; ++x) {
              const std::size_t at = (static_cast<std::size_t>(y) * area->w + x) * 4;
              const std::size_t under = (static_cast<std::size_t>(area->y + y) * pw + area->x + x) * 4;
              for (int c = 0; c < 3; ++c) {
                const int more = shown[at + c] - base[under + c];
                added[at + c] = static_cast<std::uint8_t>(std::max(0, more));
                any = any || more > 0;
              }
              added[at + 3] = 255;
            }
          }
          if (any) {
            g.texture = CreateTexture(area->w, area->h, added).value_or({});
            g.at = *area;
          }
        }
      }
    }
    pic.glows.push_back(std::move(g));
  }
  ++backdrop.picturesMade_;
  return true;
}

void Renderer::DrawBackdrops(detail::Backend& backend, const CameraProjection& projection, Color background,
                             std::vector<const WorldRenderer*>& pictured) {
  for (WorldBackdrop* backdrop : FindObjectsOfType<WorldBackdrop>()) {
    if (!backdrop->enabled()) continue;
    std::vector<const WorldRenderer*> still, lights;
    for (const WorldRenderer* r : backdrop->gameObject().GetComponentsInChildren<WorldRenderer>()) {
      if (!r->enabled()) continue;
      bool listed = std::any_of(backdrop->lights.begin(), backdrop->lights.end(),
                                      [r](const Ref<WorldRenderer>& light) { return light.get() == r; });
      if (listed) {
        // Only light that adds can be added over the picture afterwards.
        WorldDrawList alone(projection);
        r->Draw(alone);
        if (!AllAdditive(alone)) listed = false;
      }
      (listed ? lights : still).push_back(r);
    }
    if (still.empty() && lights.empty()) continue;
    if (!backdrop->picture_) backdrop->picture_ = std::make_unique<WorldBackdrop::Picture>();
    WorldBackdrop::Picture& pic = *backdrop->picture_;
    const Vector3 at = backdrop->transform().position();
    const int w = projection.pixelWidth, h = projection.pixelHeight;

    // Seen from a camera moved as the backdrop moved, an unchanged backdrop draws what it drew.
    CameraProjection atRest = projection;
    atRest.position = projection.position + (at - pic.rest);
    bool same = pic.texture.valid() && pic.width == w && pic.height == h && pic.glows.size() == lights.size() &&
                SameDrawing(pic.still, Capture(Draw(atRest, still), *textures_, 1));
    std::vector<float> strength(lights.size(), 0);
    for (std::size_t i = 0; i < lights.size(); ++i) {
      WorldDrawList alone(atRest);
      lights[i]->Draw(alone);
      alone.Sort();
      strength[i] = Strength(alone);
      if (!same) continue;
      // A dark light draws nothing whatever it is; one that was dark when the picture was made has
      // no picture of what it adds yet.
      const WorldBackdrop::Picture::Glow& g = pic.glows[i];
      same = g.light == lights[i] &&
             (strength[i] <= 0 || (g.lit && SameDrawing(g.drawing, Capture(alone, *textures_, 1 / strength[i]))));
    }
    if (!same) {
      pic.rest = at;
      if (!MakeBackdropPicture(*backdrop, projection, background, still, lights)) continue;  // drawn as shapes
    }
    pictured.insert(pictured.end(), still.begin(), still.end());
    pictured.insert(pictured.end(), lights.begin(), lights.end());

    // The picture moved as far as the object's origin moved on screen, in whole pixels so that it
    // is copied rather than resampled.
    const Vector3 now = projection.WorldToScreenPoint(at), then = projection.WorldToScreenPoint(pic.rest);
    const int m = pic.margin;
    const int sx = std::clamp(static_cast<int>(std::lround(now.x - then.x)), -m, m);
    const int sy = std::clamp(static_cast<int>(std::lround(now.y - then.y)), -m, m);
    const float pw = static_cast<float>(w + 2 * m), ph = static_cast<float>(h + 2 * m);
    const float u0 = (m - sx) / pw, v0 = (m + sy) / ph;
    CopyPicture(backend, textures_.get(), pic.texture, 0, 0, static_cast<float>(w), static_cast<float>(h), u0, v0,
                u0 + w / pw, v0 + h / ph, Color::white(), BlendMode::None);
    for (std::size_t i = 0; i < pic.glows.size(); ++i) {
      const WorldBackdrop::Picture::Glow& g = pic.glows[i];
      // In whole steps of alpha, so a light that has settled draws the same frame after frame.
      const float alpha = std::round(std::clamp(strength[i], 0.0f, 1.0f) * 255) / 255;
      if (!g.texture.valid() || alpha <= 0) continue;
      const float x0 = static_cast<float>(g.at.x - m + sx);
      const float y1 = static_cast<float>(h - (g.at.y - m - sy));
      CopyPicture(backend, textures_.get(), g.texture, x0, y1 - g.at.h, x0 + g.at.w, y1, 0, 0, 1, 1,
                  Color(1, 1, 1, alpha), BlendMode::Additive);
    }
  }
}

}  // namespace engine
