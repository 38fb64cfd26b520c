// SPDX-License-Identifier: MIT
// CommonPopupWindow: the general confirmation dialog — title, body, up to three buttons (OK,
// cancel, close) and a click-outside area. None of them closes the dialog by itself: callers
// close it from their callbacks.
#pragma once

#include <functional>
#include <string>

#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "ui/base_popup_window.h"

namespace kelvora {

class CommonPopupWindow : public BasePopupWindow {
 public:
  static inline const std::string NOTICE_TITLE = "Notice";
  static inline const std::string ERROR_TITLE = "Error";
  static inline const std::string OK_TEXT = "OK";
  static inline const std::string YES_TEXT = "Yes";
  static inline const std::string NO_TEXT = "No";

  // Template parts.
  engine::Ref<engine::Text> titleText;  // optional
  engine::Ref<engine::Text> bodyText;
  engine::Ref<engine::GameObject> overlayBg;  // optional
  engine::Ref<engine::GameObject> okButtonContainer;
  engine::Ref<engine::GameObject> cancelButtonContainer;
  engine::Ref<engine::GameObject> xCloseButtonContainer;
  engine::Ref<engine::Button> okButton;
  engine::Ref<engine::Button> cancelButton;
  engine::Ref<engine::Button> xCloseButton;
  // Full-screen, behind the window: catches clicks outside it.
  engine::Ref<engine::Button> mask;

  // Per showing.
  std::function<void()> onOkClicked;
  std::function<void()> onCancelClicked;
  std::function<void()> onMaskClicked;
  std::function<void()> onXCloseClicked;

  void Initialize() override;
  using BasePopupWindow::Show;
  // A button shows only when its callback is given; a label text that is not given (empty)
  // keeps the text of an earlier showing.
  virtual void Show(const std::string& title, const std::string& body, std::function<void()> onOK,
                    std::function<void()> onCancel = nullptr, std::function<void()> onMask = nullptr,
                    std::function<void()> onXClose = nullptr, const std::string& okTextKey = "",
                    const std::string& cancelTextKey = "", bool pushBackKey = true, bool showOverlayBg = false);
  engine::Text* BodyText() const { return bodyText.get(); }

 protected:
  // Puts `text` into the first label inside `button`.
  static void SetButtonLabel(engine::Button* button, const std::string& text);
};

}  // namespace kelvora
