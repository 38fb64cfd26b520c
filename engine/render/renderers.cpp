// SPDX-License-Identifier: MIT
// Tessellation of sprites, balls, rings and world quads into view-space triangles.
#include "engine/render/renderers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/transform.h"
#include "engine/render/renderer.h"

namespace engine {
namespace {

Color Shade(Color base, float light) {
  return {std::clamp(base.r * light, 0.0f, 1.0f), std::clamp(base.g * light, 0.0f, 1.0f),
          std::clamp(base.b * light, 0.0f, 1.0f), base.a};
}

Color AddLight(Color c, Color light, float amount) {
  return {std::clamp(c.r + light.r * amount, 0.0f, 1.0f), std::clamp(c.g + light.g * amount, 0.0f, 1.0f),
          std::clamp(c.b + light.b * amount, 0.0f, 1.0f), c.a};
}

std::uint8_t Byte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

float MaxScale(const Transform& t) {
  const Vector3 s = t.lossyScale();
  return std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
}

// Four view-space corners as two triangles; uv (0,0) at the first (top-left) corner.
void AddQuad(WorldDrawList& list, int order, float depth, const Texture& texture, const Vector3 (&c)[4], Color color,
             BlendMode blend) {
  const WorldVertex v[4] = {{c[0], color, {0, 0}}, {c[1], color, {1, 0}}, {c[2], color, {1, 1}}, {c[3], color, {0, 1}}};
  const int idx[6] = {0, 1, 2, 0, 2, 3};
  list.Add(order, depth, texture, v, idx, blend);
}

}  // namespace

void SpriteRenderer::Draw(WorldDrawList& list) const {
  const CameraProjection& p = list.projection();
  const Transform& t = transform();
  const Vector3 scale = t.lossyScale();
  const float hw = size.x * 0.5f, hh = size.y * 0.5f;
  Vector3 c[4];
  if (billboard) {
    const Vector3 centre = p.WorldToView(t.position());
    const float sx = hw * std::fabs(scale.x), sy = hh * std::fabs(scale.y);
    c[0] = centre + Vector3{-sx, sy, 0};
    c[1] = centre + Vector3{sx, sy, 0};
    c[2] = centre + Vector3{sx, -sy, 0};
    c[3] = centre + Vector3{-sx, -sy, 0};
  } else {
    c[0] = p.WorldToView(t.TransformPoint({-hw, hh, 0}));
    c[1] = p.WorldToView(t.TransformPoint({hw, hh, 0}));
    c[2] = p.WorldToView(t.TransformPoint({hw, -hh, 0}));
    c[3] = p.WorldToView(t.TransformPoint({-hw, -hh, 0}));
  }
  AddQuad(list, sortingOrder, p.WorldToView(t.position()).z, sprite, c, color, blend);
}

void SphereRenderer::Draw(WorldDrawList& list) const {
  const CameraProjection& p = list.projection();
  const Transform& t = transform();
  const float r = radius * MaxScale(t);
  const Vector3 centre = p.WorldToView(t.position());
  if (r <= 0 || centre.z - r < p.nearClipPlane) return;
  // The silhouette of a sphere is a little wider than its radius up close.
  const float d = centre.Magnitude();
  const float silhouette = r * d / std::sqrt(std::max(d * d - r * r, 1e-6f));
  const Vector3 light = p.rotation.Inverse() * lightDirection.Normalized();
  const Vector3 halfway = (light + Vector3{0, 0, -1}).Normalized();
  auto shadeAt = [&](float u, float w) {
    const float z = std::sqrt(std::max(0.0f, 1 - u * u - w * w));
    const Vector3 n{u, w, -z};
    const float diffuse = std::max(0.0f, Vector3::Dot(n, light));
    const float specular = std::pow(std::max(0.0f, Vector3::Dot(n, halfway)), shininess);
    // A darker rim reads as curvature even where the light is flat.
    const float rim = 0.75f + 0.25f * z;
    return AddLight(Shade(color, (ambient + (1 - ambient) * diffuse) * rim), highlightColor, specular * 0.8f);
  };

  std::vector<WorldVertex> v;
  std::vector<int> idx;
  bool pictured = false;
  // The shaded disc is a picture made once per size on screen (even pixels) and copied: a
  // software renderer copies a picture many times faster than it shades hundreds of triangles.
  const float pixels = 2 * std::fabs(p.ViewToScreen(centre + Vector3{silhouette, 0, 0}).x - p.ViewToScreen(centre).x);
  Renderer* renderer = Renderer::Current();
  if (renderer && std::isfinite(pixels) && pixels >= 1 && pixels <= 1024) {
    const int side = std::max(2, 2 * static_cast<int>(std::lround(pixels / 2)));
    auto q = [](float f) { return static_cast<long>(std::lround(f * 1000)); };
    const std::string key = "engine.sphere/" + std::to_string(side) + "/" + std::to_string(q(light.x)) + "," +
                            std::to_string(q(light.y)) + "," + std::to_string(q(light.z)) + "/" +
                            std::to_string(q(ambient)) + "," + std::to_string(q(shininess)) + "/" +
                            std::to_string(q(color.r)) + "," + std::to_string(q(color.g)) + "," +
                            std::to_string(q(color.b)) + "," + std::to_string(q(color.a)) + "/" +
                            std::to_string(q(highlightColor.r)) + "," + std::to_string(q(highlightColor.g)) + "," +
                            std::to_string(q(highlightColor.b));
    const Texture disc = renderer->CachedTexture(key, [&](Renderer& r) {
      std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * side * 4, 0);
      const float half = side * 0.5f;
      for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
          const float u = (x + 0.5f - half) / half, w = (half - y - 0.5f) / half;
          const float dist = std::sqrt(u * u + w * w);
          // A one-pixel soft edge instead of the triangles' jagged one.
          const float cover = std::clamp((1 - dist) * half + 0.5f, 0.0f, 1.0f);
          if (cover <= 0) continue;
          const float inside = std::min(1.0f, 0.999f / std::max(dist, 1e-6f));
          const Color c = shadeAt(u * std::min(1.0f, inside), w * std::min(1.0f, inside));
          std::uint8_t* px = &rgba[(static_cast<std::size_t>(y) * side + x) * 4];
          px[0] = Byte(c.r), px[1] = Byte(c.g), px[2] = Byte(c.b), px[3] = Byte(c.a * cover);
        }
      }
      return r.CreateTexture(side, side, rgba).value_or({});
    });
    if (disc.valid()) {
      // Sized so that it lands on exactly its own pixels.
      const float h = silhouette * side / pixels;
      const Vector3 corners[4] = {centre + Vector3{-h, h, 0}, centre + Vector3{h, h, 0}, centre + Vector3{h, -h, 0},
                                  centre + Vector3{-h, -h, 0}};
      AddQuad(list, sortingOrder, centre.z, disc, corners, Color::white(), BlendMode::Alpha);
      pictured = true;
    }
  }
  if (!pictured) {
    // No renderer to hold the picture: rings of shaded triangles.
    constexpr int kRings = 10, kSegments = 40;
    v.push_back({centre, shadeAt(0, 0), {0.5f, 0.5f}});
    for (int ring = 1; ring <= kRings; ++ring) {
      // Rings bunch up towards the edge, where the shading changes fastest.
      const float rr = std::sin(0.5f * kPi * ring / kRings);
      for (int s = 0; s < kSegments; ++s) {
        const float a = 2 * kPi * s / kSegments;
        const float u = std::cos(a) * rr, w = std::sin(a) * rr;
        v.push_back({centre + Vector3{u * silhouette, w * silhouette, 0}, shadeAt(u, w), {0.5f + u * 0.5f, 0.5f - w * 0.5f}});
      }
    }
    for (int s = 0; s < kSegments; ++s) idx.insert(idx.end(), {0, 1 + s, 1 + (s + 1) % kSegments});
    for (int ring = 1; ring < kRings; ++ring) {
      const int in = 1 + (ring - 1) * kSegments, out = 1 + ring * kSegments;
      for (int s = 0; s < kSegments; ++s) {
        const int s1 = (s + 1) % kSegments;
        idx.insert(idx.end(), {in + s, out + s, out + s1, in + s, out + s1, in + s1});
      }
    }
  }
  if (seams) {
    // Three great circles fixed to the ball, so its spin shows.
    const Quaternion toView = p.rotation.Inverse() * t.rotation();
    const float half = seamWidth * 0.5f;
    constexpr int kSteps = 72;
    for (int axis = 0; axis < 3; ++axis) {
      auto onCircle = [&](int i) {
        const float a = 2 * kPi * i / kSteps;
        const float c = std::cos(a), s = std::sin(a);
        const Vector3 local = axis == 0 ? Vector3{0, c, s} : axis == 1 ? Vector3{c, 0, s} : Vector3{c, s, 0};
        return toView * local;
      };
      for (int i = 0; i < kSteps; ++i) {
        const Vector3 a = onCircle(i), b = onCircle(i + 1);
        // Only the half facing the camera; the disc hides the rest.
        if (a.z > -0.02f || b.z > -0.02f) continue;
        const Vector3 pa = centre + a * (r * 1.002f), pb = centre + b * (r * 1.002f);
        const Vector3 side = Vector3::Cross(pb - pa, a).Normalized() * half;
        const Color sc = Shade(seamColor, 0.6f + 0.4f * std::max(0.0f, Vector3::Dot(a, light)));
        const int base = static_cast<int>(v.size());
        v.push_back({pa - side, sc, {}});
        v.push_back({pa + side, sc, {}});
        v.push_back({pb + side, sc, {}});
        v.push_back({pb - side, sc, {}});
        idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
      }
    }
  }
  list.Add(sortingOrder, centre.z, {}, v, idx);
}

void RingRenderer::Draw(WorldDrawList& list) const {
  const CameraProjection& p = list.projection();
  const Transform& t = transform();
  const int segs = std::clamp(segments, 8, 256), nsides = std::clamp(sides, 3, 64);
  const Vector3 scale = t.lossyScale();
  const float s = MaxScale(t);
  const float major = radius, minor = thickness;
  if (major <= 0 || minor <= 0 || s <= 0) return;
  const Quaternion toView = p.rotation.Inverse() * t.rotation();
  const Vector3 origin = p.WorldToView(t.position());
  const Vector3 light = p.rotation.Inverse() * lightDirection.Normalized();

  // Positions and normals of the grid, in view space.
  std::vector<Vector3> pos(static_cast<std::size_t>(segs) * nsides), nrm(pos.size());
  for (int i = 0; i < segs; ++i) {
    const float a = 2 * kPi * i / segs;
    const Vector3 dir{std::cos(a), 0, std::sin(a)};
    for (int j = 0; j < nsides; ++j) {
      const float b = 2 * kPi * j / nsides;
      const Vector3 n = dir * std::cos(b) + Vector3{0, std::sin(b), 0};
      const Vector3 local = dir * major + n * minor;
      const std::size_t k = static_cast<std::size_t>(i) * nsides + j;
      pos[k] = origin + toView * Vector3::Scale(local, scale);
      nrm[k] = (toView * n).Normalized();
    }
  }
  auto shade = [&](std::size_t k) {
    const float diffuse = std::max(0.0f, Vector3::Dot(nrm[k], light));
    return Shade(color, ambient + (1 - ambient) * diffuse);
  };
  const int idx[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < segs; ++i) {
    for (int j = 0; j < nsides; ++j) {
      const std::size_t k[4] = {static_cast<std::size_t>(i) * nsides + j,
                                static_cast<std::size_t>((i + 1) % segs) * nsides + j,
                                static_cast<std::size_t>((i + 1) % segs) * nsides + (j + 1) % nsides,
                                static_cast<std::size_t>(i) * nsides + (j + 1) % nsides};
      const Vector3 centre = (pos[k[0]] + pos[k[1]] + pos[k[2]] + pos[k[3]]) * 0.25f;
      const Vector3 normal = (nrm[k[0]] + nrm[k[1]] + nrm[k[2]] + nrm[k[3]]) * 0.25f;
      // Quads facing away are hidden by the near side of the tube.
      if (Vector3::Dot(normal, centre) >= 0) continue;
      const WorldVertex v[4] = {{pos[k[0]], shade(k[0]), {}}, {pos[k[1]], shade(k[1]), {}},
                                {pos[k[2]], shade(k[2]), {}}, {pos[k[3]], shade(k[3]), {}}};
      list.Add(sortingOrder, centre.z, {}, v, idx);
    }
  }
}

void QuadRenderer::Draw(WorldDrawList& list) const {
  const CameraProjection& p = list.projection();
  const Transform& t = transform();
  const int n = std::clamp(subdivisions, 1, 64);
  const float hw = size.x * 0.5f, hl = size.y * 0.5f;
  auto local = [&](float u, float w) {
    // u: 0 left .. 1 right, w: 0 far/top .. 1 near/bottom of the texture.
    const float x = -hw + u * size.x;
    return horizontal ? Vector3{x, 0, hl - w * size.y} : Vector3{x, hl - w * size.y, 0};
  };
  std::vector<WorldVertex> v;
  std::vector<int> idx;
  v.reserve(static_cast<std::size_t>(n + 1) * (n + 1));
  for (int row = 0; row <= n; ++row) {
    for (int col = 0; col <= n; ++col) {
      const float u = static_cast<float>(col) / n, w = static_cast<float>(row) / n;
      v.push_back({p.WorldToView(t.TransformPoint(local(u, w))), farColor ? Color::LerpUnclamped(*farColor, color, w) : color,
                   {u, w}});
    }
  }
  for (int row = 0; row < n; ++row) {
    for (int col = 0; col < n; ++col) {
      const int a = row * (n + 1) + col, b = a + 1, c = a + n + 1, d = c + 1;
      idx.insert(idx.end(), {a, b, d, a, d, c});
    }
  }
  list.Add(sortingOrder, p.WorldToView(t.position()).z, texture, v, idx, blend);
}

}  // namespace engine
