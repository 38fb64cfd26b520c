// SPDX-License-Identifier: MIT
// Builders of the dialog and toast resources, in the toolkit's style.
#include "scenes/ui_resources.h"

#include <vector>

#include "audio/button_sound.h"
#include "engine/core/game_object.h"
#include "engine/resources/resources.h"
#include "engine/ui/kit.h"
#include "scenes/scene_kit.h"
#include "ui/common_popup_window.h"
#include "ui/toast.h"

namespace kelvora {

namespace {

using namespace scene_kit;


// Lines up the active children of its object side by side, centred, so a dialog with one
// button has it in the middle and one with two shares the row.
class ButtonRow final : public engine::Component {
 public:
  float spacing = UiMetrics::unit * 2;
  void LateUpdate() override {
    auto* row = dynamic_cast<RectTransform*>(&transform());
    if (!row) return;
    std::vector<RectTransform*> shown;
    float total = 0;
    for (engine::Transform* child : row->children()) {
      auto* rt = dynamic_cast<RectTransform*>(child);
      if (!rt || !rt->gameObject().activeSelf()) continue;
      shown.push_back(rt);
      total += rt->sizeDelta.x;
    }
    if (shown.empty()) return;
    total += spacing * static_cast<float>(shown.size() - 1);
    float x = -total / 2;
    for (RectTransform* rt : shown) {
      rt->anchorMin = rt->anchorMax = {0.5f, 0.5f};
      rt->pivot = {0.5f, 0.5f};
      rt->anchoredPosition = {x + rt->sizeDelta.x / 2, 0};
      x += rt->sizeDelta.x + spacing;
    }
  }
};

GameObject& BuildCommonPopupWindow(engine::Transform* parent) {
  // The backdrop doubles as the click-outside area.
  auto [root, popup, backdrop, mask] = BuildPopupFrame<CommonPopupWindow>(kCommonPopupWindowResource, parent, true);
  // Darker still, for dialogs shown over busy screens.
  auto& overlay = UiKit::CreateBackdrop("OverlayBg", &root.transform(), Color(0, 0, 0, 0.35f));
  overlay.raycastTarget = false;

  RectTransform& wr = PopupWindow(&root.transform(), {560, 400});
  // The window's panel is a raycast target of its own: taps on it never reach the mask behind.
  auto& accent = UiKit::CreateRect("Accent", &wr, {0.5f, 1}, {0, -18}, {56, 5});
  auto& accentImg = accent.gameObject().AddComponent<engine::UiImage>();
  accentImg.color = UiPalette::accent;
  accentImg.cornerRadius = 2.5f;
  accentImg.raycastTarget = false;

  auto& title = UiKit::CreateLabel("Title", &wr, CommonPopupWindow::NOTICE_TITLE, UiType::title,
                                   UiPalette::textPrimary, TextAnchor::UpperCenter, engine::FontStyle::Bold);
  RectTransform& tr = title.rectTransform();
  tr.anchorMin = {0, 1};
  tr.anchorMax = {1, 1};
  tr.pivot = {0.5f, 1};
  tr.anchoredPosition = {0, -44};
  tr.sizeDelta = {-144, 48};
  auto& body = UiKit::CreateLabel("Body", &wr, "", UiType::body, UiPalette::textSecondary, TextAnchor::MiddleCenter);
  body.rectTransform().Stretch(44, 128, 44, 104);
  body.lineSpacing = 1.15f;

  RectTransform& row = UiKit::CreateRect("Buttons", &wr, {0.5f, 0}, {0, 40}, {480, 72});
  row.pivot = {0.5f, 0};
  row.gameObject().AddComponent<ButtonRow>();
  GameObject* cancelBox = nullptr;
  GameObject* okBox = nullptr;
  auto& cancel = ContainedButton("CancelButton", &row, CommonPopupWindow::NO_TEXT, UiKit::ButtonKind::Secondary, {},
                                 220, cancelBox);
  auto& ok = ContainedButton("OkButton", &row, CommonPopupWindow::OK_TEXT, UiKit::ButtonKind::Primary, {}, 220, okBox);

  GameObject* closeBox = nullptr;
  auto& close = CornerClose(wr, closeBox);

  WireDialog(popup, {.window = wr, .backdrop = backdrop, .mask = mask, .title = title, .body = body, .ok = ok,
                     .okBox = okBox, .cancel = cancel, .cancelBox = cancelBox, .close = close, .closeBox = closeBox,
                     .overlay = &overlay.gameObject()});
  return root;
}

GameObject& BuildToast(engine::Transform* parent) {
  GameObject& root = GameObject::CreateUI(kToastPrefabResource, parent);
  RectTransform& rt = Place(Rt(root), {0.5f, 0.5f}, {}, {320, 40});
  root.AddComponent<engine::CanvasGroup>().blocksRaycasts = false;
  // The pill reaches past the toast's own rectangle (the label plus a small margin), so the
  // text has room to breathe.
  auto& pill = UiKit::CreatePanel("Background", &root.transform(), UiPalette::toast, 30, true);
  pill.rectTransform().Stretch(-22, -12, -22, -12);
  pill.raycastTarget = false;
  pill.outlineColor = Color(1, 1, 1, 0.1f);
  auto& label = UiKit::CreateLabel("Text", &root.transform(), "", UiType::body, UiPalette::textPrimary,
                                   TextAnchor::MiddleCenter);
  label.rectTransform().anchorMin = label.rectTransform().anchorMax = {0.5f, 0.5f};
  label.rectTransform().sizeDelta = {300, 30};
  auto& toast = root.AddComponent<Toast>();
  toast.text = &label;
  toast.rect = &rt;
  toast.startPosition = -400;
  toast.maxTextWidth = 500;
  return root;
}

}  // namespace

void RegisterUiResources(engine::ResourceStore& store) {
  store.RegisterPrefab(kCommonPopupWindowResource, WithButtonSounds(BuildCommonPopupWindow));
  store.RegisterPrefab(kToastPrefabResource, BuildToast);
}

}  // namespace kelvora
