// SPDX-License-Identifier: MIT
#include "ui/common_popup_window.h"

namespace kelvora {

namespace {

// Runs the callback a handler reads at click time, not the one stored when it was wired.
template <class Self>
void Wire(engine::Button* button, Self* self, std::function<void()> Self::*field) {
  if (!button) return;
  button->onClick.RemoveAllListeners();
  engine::Ref<Self> ref(self);
  button->onClick.AddListener([ref, field] {
    Self* p = ref.get();
    if (!p) return;
    // A copy: the callback may show the dialog again and replace itself.
    std::function<void()> fn = p->*field;
    if (fn) fn();
  });
}

void SetActive(const engine::Ref<engine::GameObject>& go, bool active) {
  if (engine::GameObject* g = go.get()) g->SetActive(active);
}

}  // namespace

void CommonPopupWindow::Initialize() {
  Wire(okButton.get(), this, &CommonPopupWindow::onOkClicked);
  Wire(cancelButton.get(), this, &CommonPopupWindow::onCancelClicked);
  Wire(mask.get(), this, &CommonPopupWindow::onMaskClicked);
  Wire(xCloseButton.get(), this, &CommonPopupWindow::onXCloseClicked);
  SetActive(overlayBg, false);
  BasePopupWindow::Initialize();
}

void CommonPopupWindow::SetButtonLabel(engine::Button* button, const std::string& text) {
  if (!button) return;
  if (auto* label = button->gameObject().GetComponentInChildren<engine::Text>(true)) label->text = text;
}

void CommonPopupWindow::Show(const std::string& title, const std::string& body, std::function<void()> onOK,
                             std::function<void()> onCancel, std::function<void()> onMask,
                             std::function<void()> onXClose, const std::string& okTextKey,
                             const std::string& cancelTextKey, bool pushBackKey, bool showOverlayBg) {
  if (engine::Text* t = titleText.get()) t->text = title;
  if (engine::Text* b = bodyText.get()) b->text = body;
  SetActive(overlayBg, showOverlayBg);

  SetActive(okButtonContainer, static_cast<bool>(onOK));
  onOkClicked = std::move(onOK);
  if (!okTextKey.empty()) SetButtonLabel(okButton.get(), okTextKey);

  SetActive(cancelButtonContainer, static_cast<bool>(onCancel));
  onCancelClicked = std::move(onCancel);
  if (!cancelTextKey.empty()) SetButtonLabel(cancelButton.get(), cancelTextKey);

  SetActive(xCloseButtonContainer, static_cast<bool>(onXClose));
  onXCloseClicked = std::move(onXClose);
  onMaskClicked = std::move(onMask);

  BasePopupWindow::Show(pushBackKey);
}

}  // namespace kelvora
