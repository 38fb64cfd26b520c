// SPDX-License-Identifier: MIT
#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/render/renderer.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_system.h"

namespace engine {

float CanvasScaler::ScaleFactorFor(Vector2 screen) const {
  if (uiScaleMode == ScaleMode::ConstantPixelSize) return scaleFactor > 0 ? scaleFactor : 1.0f;
  if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screen.x <= 0 || screen.y <= 0) return 1.0f;
  // A logarithmic mix, so that halfway between two ratios is their geometric mean.
  const float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
  const float logW = std::log2(screen.x / referenceResolution.x);
  const float logH = std::log2(screen.y / referenceResolution.y);
  return std::exp2(logW + (logH - logW) * m);
}

Vector2 Canvas::screenSize() { return {static_cast<float>(Screen::width()), static_cast<float>(Screen::height())}; }

float Canvas::scaleFactor() const {
  const auto* scaler = gameObject().GetComponent<CanvasScaler>();
  if (!scaler || !scaler->enabled()) return 1.0f;
  return scaler->ScaleFactorFor(screenSize());
}

Vector2 Canvas::size() const {
  const float s = scaleFactor();
  const Vector2 screen = screenSize();
  return {screen.x / s, screen.y / s};
}

Rect Canvas::rootRect() const {
  const Vector2 s = size();
  return {-s.x / 2, -s.y / 2, s.x, s.y};
}

Affine2D Canvas::rootToScreen() const {
  const Vector2 screen = screenSize();
  return Affine2D::Translation({screen.x / 2, screen.y / 2}) * Affine2D::Scale(scaleFactor());
}

void Canvas::Visit(Transform& t, const Rect& parentRect, const Affine2D& parentToScreen, float alpha,
                   std::optional<Rect> clip, bool raycast) {
  const Vector2 parentSize{parentRect.width, parentRect.height};
  for (Transform* child : t.children()) {
    GameObject& go = child->gameObject();
    if (!go.activeSelf() || go.pendingDestroy()) continue;
    auto* rt = dynamic_cast<RectTransform*>(child);
    if (!rt) continue;
    // A canvas below this one is a root of its own and draws itself.
    if (go.GetComponent<Canvas>()) continue;
    const Rect rect = UILayout::LocalRectIn(*rt, parentSize);
    const Affine2D m = parentToScreen * UILayout::LocalToParent(*rt, parentRect);
    float a = alpha;
    bool rc = raycast;
    bool masks = false;
    bool showMaskGraphic = true;
    for (auto& c : go.components()) {
      if (!c->enabled()) continue;
      if (auto* group = dynamic_cast<CanvasGroup*>(c.get())) {
        a *= std::clamp(group->alpha, 0.0f, 1.0f);
        if (!group->blocksRaycasts) rc = false;
      } else if (auto* mask = dynamic_cast<Mask*>(c.get())) {
        masks = true;
        showMaskGraphic = mask->showMaskGraphic;
      }
    }
    for (auto& c : go.components()) {
      auto* g = dynamic_cast<Graphic*>(c.get());
      if (!g || !g->enabled()) continue;
      UiDrawItem item;
      item.graphic = g;
      item.rect = rect;
      item.toScreen = m;
      item.alpha = a;
      item.clip = clip;
      item.raycast = rc && g->raycastTarget;
      item.visible = !masks || showMaskGraphic;
      items_.push_back(item);
    }
    std::optional<Rect> childClip = clip;
    if (masks) {
      const Rect bounds = TransformBounds(m, rect);
      childClip = clip ? Rect::Intersect(*clip, bounds) : bounds;
    }
    Visit(*rt, rect, m, a, childClip, rc);
  }
}

const std::vector<UiDrawItem>& Canvas::BuildDrawList() {
  items_.clear();
  if (!gameObject().activeInHierarchy()) return items_;
  Visit(transform(), rootRect(), rootToScreen(), 1.0f, std::nullopt, true);
  return items_;
}

const UiDrawItem* Canvas::Raycast(Vector2 p) const {
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    if (!it->raycast) continue;
    if (it->clip && !it->clip->Contains(p)) continue;
    const auto inv = it->toScreen.Inverse();
    if (!inv) continue;
    if (it->graphic->HitTest(inv->Apply(p), it->rect)) return &*it;
  }
  return nullptr;
}

void Canvas::Draw(Painter& painter) {
  BuildDrawList();
  UiSystem& ui = UiSystem::Get();
  const Rect screen{0, 0, static_cast<float>(painter.width()), static_cast<float>(painter.height())};
  int drawn = 0;
  for (const UiDrawItem& item : items_) {
    if (!item.visible || item.alpha <= 0.0f) continue;
    // Generous margin: shadows spread outside their rectangle.
    Rect bounds = TransformBounds(item.toScreen, item.rect);
    bounds = {bounds.x - 64, bounds.y - 64, bounds.width + 128, bounds.height + 128};
    const Rect visible = Rect::Intersect(item.clip ? *item.clip : screen, bounds);
    if (visible.width <= 0 || visible.height <= 0) continue;
    if (item.clip) painter.PushClip(*item.clip);
    UiDrawContext ctx(painter, ui, item.rect, item.toScreen, item.alpha);
    item.graphic->OnDraw(ctx);
    if (item.clip) painter.PopClip();
    ++drawn;
  }
  lastDrawn_ = drawn;
}

void Canvas::OnEnable() {
  UiSystem::Get().AddCanvas(this);
  EventSystem::Get();
  if (Renderer* r = Renderer::Current()) {
    registeredOrder_ = sortingOrder;
    overlayId_ = r->AddOverlay(kOverlayBase + sortingOrder, [this](Painter& p) { Draw(p); });
  }
}

void Canvas::OnDisable() {
  if (UiSystem* ui = UiSystem::Current()) ui->RemoveCanvas(this);
  if (Renderer* r = Renderer::Current(); r && overlayId_) r->RemoveOverlay(overlayId_);
  overlayId_ = 0;
}

void Canvas::LateUpdate() {
  if (sortingOrder == registeredOrder_) return;
  // A new order: take a new place among the overlays and the canvases.
  OnDisable();
  OnEnable();
}

}  // namespace engine
