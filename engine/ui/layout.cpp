// SPDX-License-Identifier: MIT
#include "engine/ui/layout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/ui/canvas.h"

namespace engine {

Affine2D Affine2D::TRS(Vector2 translation, float degrees, Vector2 scale) {
  if (degrees == 0) return {scale.x, 0, 0, scale.y, translation.x, translation.y};
  const float r = degrees * 3.14159265358979f / 180.0f;
  const float cs = std::cos(r), sn = std::sin(r);
  return {cs * scale.x, sn * scale.x, -sn * scale.y, cs * scale.y, translation.x, translation.y};
}

Affine2D Affine2D::operator*(const Affine2D& o) const {
  return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d, a * o.tx + c * o.ty + tx,
          b * o.tx + d * o.ty + ty};
}

std::optional<Affine2D> Affine2D::Inverse() const {
  const float det = a * d - b * c;
  if (std::fabs(det) < 1e-12f) return std::nullopt;
  const float inv = 1.0f / det;
  Affine2D r{d * inv, -b * inv, -c * inv, a * inv, 0, 0};
  r.tx = -(r.a * tx + r.c * ty);
  r.ty = -(r.b * tx + r.d * ty);
  return r;
}

float Affine2D::maxScale() const {
  return std::max(std::sqrt(a * a + b * b), std::sqrt(c * c + d * d));
}

Rect TransformBounds(const Affine2D& m, const Rect& local) {
  if (m.axisAligned()) {
    const float x0 = m.a * local.x + m.tx, x1 = m.a * local.xMax() + m.tx;
    const float y0 = m.d * local.y + m.ty, y1 = m.d * local.yMax() + m.ty;
    return {std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)};
  }
  const Vector2 p[4] = {m.Apply({local.x, local.y}), m.Apply({local.xMax(), local.y}),
                        m.Apply({local.x, local.yMax()}), m.Apply({local.xMax(), local.yMax()})};
  float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (const Vector2& q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

Vector2 UILayout::SizeIn(const RectTransform& rt, Vector2 parentSize) {
  return {parentSize.x * (rt.anchorMax.x - rt.anchorMin.x) + rt.sizeDelta.x,
          parentSize.y * (rt.anchorMax.y - rt.anchorMin.y) + rt.sizeDelta.y};
}

Rect UILayout::LocalRectIn(const RectTransform& rt, Vector2 parentSize) {
  const Vector2 s = SizeIn(rt, parentSize);
  return {-s.x * rt.pivot.x, -s.y * rt.pivot.y, s.x, s.y};
}

Vector2 UILayout::PivotIn(const RectTransform& rt, const Rect& p) {
  const float ax0 = p.x + p.width * rt.anchorMin.x, ax1 = p.x + p.width * rt.anchorMax.x;
  const float ay0 = p.y + p.height * rt.anchorMin.y, ay1 = p.y + p.height * rt.anchorMax.y;
  return {ax0 + (ax1 - ax0) * rt.pivot.x + rt.anchoredPosition.x + rt.localPosition.x,
          ay0 + (ay1 - ay0) * rt.pivot.y + rt.anchoredPosition.y + rt.localPosition.y};
}

Affine2D UILayout::LocalToParent(const RectTransform& rt, const Rect& parentRect) {
  const Vector3 s = rt.localScale;
  const float z = rt.localRotation == Quaternion{} ? 0.0f : rt.localRotation.eulerAngles().z;
  return Affine2D::TRS(PivotIn(rt, parentRect), z, {s.x, s.y});
}

namespace {

// The chain from the root (canvas or screen-sized stand-in) down to `rt`.
struct Chain {
  std::vector<const RectTransform*> elements;  // below the root, root-most first
  Rect rootRect;
  Affine2D rootToScreen;
};

Chain Walk(const RectTransform& rt) {
  Chain chain;
  const Transform* t = &rt;
  while (t) {
    const auto* r = dynamic_cast<const RectTransform*>(t);
    if (!r) break;
    if (Canvas* canvas = t->gameObject().GetComponent<Canvas>()) {
      chain.rootRect = canvas->rootRect();
      chain.rootToScreen = canvas->rootToScreen();
      std::reverse(chain.elements.begin(), chain.elements.end());
      return chain;
    }
    chain.elements.push_back(r);
    t = t->parent();
  }
  const Vector2 screen = Canvas::screenSize();
  chain.rootRect = {-screen.x / 2, -screen.y / 2, screen.x, screen.y};
  chain.rootToScreen = Affine2D::Translation({screen.x / 2, screen.y / 2});
  std::reverse(chain.elements.begin(), chain.elements.end());
  return chain;
}

}  // namespace

Rect UILayout::GetLocalRect(const RectTransform& rt) {
  const Chain chain = Walk(rt);
  if (chain.elements.empty()) return chain.rootRect;
  Vector2 size{chain.rootRect.width, chain.rootRect.height};
  Rect r = chain.rootRect;
  for (const RectTransform* e : chain.elements) {
    r = LocalRectIn(*e, size);
    size = {r.width, r.height};
  }
  return r;
}

Affine2D UILayout::LocalToScreen(const RectTransform& rt) {
  const Chain chain = Walk(rt);
  Affine2D m = chain.rootToScreen;
  Rect parent = chain.rootRect;
  for (const RectTransform* e : chain.elements) {
    m = m * LocalToParent(*e, parent);
    parent = LocalRectIn(*e, {parent.width, parent.height});
  }
  return m;
}

Rect UILayout::GetScreenRect(const RectTransform& rt) {
  return TransformBounds(LocalToScreen(rt), GetLocalRect(rt));
}

std::optional<Vector2> UILayout::ScreenToLocal(const RectTransform& rt, Vector2 screenPoint) {
  const auto inv = LocalToScreen(rt).Inverse();
  if (!inv) return std::nullopt;
  return inv->Apply(screenPoint);
}

Canvas* UILayout::FindCanvas(const Transform& t) {
  for (const Transform* p = &t; p; p = p->parent()) {
    if (Canvas* c = p->gameObject().GetComponent<Canvas>()) return c;
  }
  return nullptr;
}

}  // namespace engine
