// SPDX-License-Identifier: MIT
// NetCloth: a Verlet spring mesh pinned to the rim, kept out of the balls.
#include "hoop/net_cloth.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/runtime.h"
#include "engine/core/transform.h"

namespace kelvora {

using engine::Vector3;

namespace {
constexpr float kStep = 1.0f / 60.0f;  // seconds per simulation step
constexpr int kMaxStepsPerFrame = 4;   // a long frame is not caught up beyond this

Vector3 ClosestOnSegment(Vector3 p, Vector3 a, Vector3 b) {
  const Vector3 ab = b - a;
  const float len2 = ab.SqrMagnitude();
  if (len2 < 1e-10f) return a;
  const float t = std::clamp(Vector3::Dot(p - a, ab) / len2, 0.0f, 1.0f);
  return a + ab * t;
}

struct WorldSphere {
  Vector3 centre;
  float radius = 0;
  bool live = false;
};

WorldSphere SphereOf(const engine::Ref<engine::SphereCollider>& ref) {
  engine::SphereCollider* c = ref.get();
  if (!c || !c->isActiveAndEnabled()) return {};
  const Vector3 s = c->transform().lossyScale();
  const float scale = std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
  return {c->transform().TransformPoint(c->center), c->radius * scale, true};
}
}  // namespace

void NetCloth::Awake() {
  columns = std::max(columns, 3);
  rows = std::max(rows, 1);
}

Vector3 NetCloth::RestPosition(int row, int column) const {
  const float f = static_cast<float>(row) / rows;
  const float radius = engine::mathf::LerpUnclamped(topRadius, bottomRadius, f);
  const float angle = 2 * engine::kPi * (column + 0.5f * (row % 2)) / columns;
  return {radius * std::cos(angle), -length * f, radius * std::sin(angle)};
}

void NetCloth::Build() {
  built_ = true;
  const int count = (rows + 1) * columns;
  positions_.assign(count, {});
  for (int r = 0; r <= rows; ++r) {
    for (int c = 0; c < columns; ++c) positions_[knotIndex(r, c)] = transform().TransformPoint(RestPosition(r, c));
  }
  previous_ = positions_;
  const Vector3 s = transform().lossyScale();
  restScale_ = std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z), 1e-4f});
  links_.clear();
  const auto link = [this](int a, int b) {
    links_.push_back({a, b, Vector3::Distance(positions_[a], positions_[b])});
  };
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      // The diamond mesh: each knot holds the two knots below it.
      link(knotIndex(r, c), knotIndex(r + 1, c));
      link(knotIndex(r, c), knotIndex(r + 1, r % 2 == 0 ? c - 1 : c + 1));
    }
  }
  // Rings keep the net open instead of letting it close up under its weight.
  for (int r = 1; r <= rows; ++r) {
    for (int c = 0; c < columns; ++c) link(knotIndex(r, c), knotIndex(r, c + 1));
  }
}

void NetCloth::LateUpdate() {
  if (!built_) Build();
  const float dt = engine::Time::deltaTime();
  if (dt <= 0) return;
  accumulator_ = std::min(accumulator_ + dt, kStep * kMaxStepsPerFrame);
  while (accumulator_ >= kStep) {
    Simulate(kStep);
    accumulator_ -= kStep;
  }
}

void NetCloth::PushOutOfSphere(Vector3& p, Vector3 centre, float radius) const {
  const Vector3 d = p - centre;
  const float dist = d.Magnitude();
  if (dist >= radius) return;
  p = dist > 1e-6f ? centre + d * (radius / dist) : centre + Vector3{0, -radius, 0};
}

void NetCloth::Simulate(float dt) {
  if (!built_) Build();
  // Free knots move on with their velocity and fall.
  for (std::size_t i = columns; i < positions_.size(); ++i) {
    const Vector3 p = positions_[i];
    positions_[i] = p + (p - previous_[i]) * damping + gravity * (dt * dt);
    previous_[i] = p;
  }
  // The top ring rides with the rim (and grows with it).
  for (int c = 0; c < columns; ++c) {
    positions_[c] = transform().TransformPoint(RestPosition(0, c));
    previous_[c] = positions_[c];
  }
  const Vector3 s = transform().lossyScale();
  const float scale = std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
  std::vector<std::array<WorldSphere, 2>> spheres;
  for (const auto& pair : sphereColliders) {
    WorldSphere a = SphereOf(pair.first), b = SphereOf(pair.second);
    if (!a.live && !b.live) continue;
    if (!a.live) a = b;
    if (!b.live) b = a;
    spheres.push_back({a, b});
  }
  for (int pass = 0; pass < iterations; ++pass) {
    for (const Link& l : links_) {
      Vector3& a = positions_[l.a];
      Vector3& b = positions_[l.b];
      const Vector3 d = b - a;
      const float dist = d.Magnitude();
      const float rest = l.rest * (scale > 0 ? scale / restScale_ : 1);
      if (dist < 1e-6f || dist <= rest) continue;  // cords go slack, they do not push
      const Vector3 fix = d * ((dist - rest) / dist);
      const bool pinnedA = l.a < columns, pinnedB = l.b < columns;
      if (pinnedA && pinnedB) continue;
      if (pinnedA) b -= fix;
      else if (pinnedB) a += fix;
      else {
        a += fix * 0.5f;
        b -= fix * 0.5f;
      }
    }
    for (std::size_t i = columns; i < positions_.size(); ++i) {
      for (const auto& pair : spheres) {
        if (pair[0].centre == pair[1].centre) {
          PushOutOfSphere(positions_[i], pair[0].centre, pair[0].radius);
        } else {
          const Vector3 q = ClosestOnSegment(positions_[i], pair[0].centre, pair[1].centre);
          PushOutOfSphere(positions_[i], q, std::max(pair[0].radius, pair[1].radius));
        }
      }
    }
  }
}

void NetCloth::Draw(engine::WorldDrawList& list) const {
  if (!built_) return;
  const auto& proj = list.projection();
  const float half = cordWidth * 0.5f;
  for (const Link& l : links_) {
    const Vector3 va = proj.WorldToView(positions_[l.a]);
    const Vector3 vb = proj.WorldToView(positions_[l.b]);
    engine::Vector2 d{vb.x - va.x, vb.y - va.y};
    const float len = d.Magnitude();
    if (len < 1e-6f) continue;
    d = d / len;
    const Vector3 side{-d.y * half, d.x * half, 0};
    const std::array<engine::WorldVertex, 4> v = {
        engine::WorldVertex{va - side, color, {0, 0}}, engine::WorldVertex{va + side, color, {1, 0}},
        engine::WorldVertex{vb + side, color, {1, 1}}, engine::WorldVertex{vb - side, color, {0, 1}}};
    static constexpr std::array<int, 6> kQuad = {0, 1, 2, 0, 2, 3};
    list.Add(sortingOrder, (va.z + vb.z) * 0.5f, engine::Texture{}, v, kQuad);
  }
}

}  // namespace kelvora
