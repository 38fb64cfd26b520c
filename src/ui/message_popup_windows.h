// SPDX-License-Identifier: MIT
// Three small message popups of the interface kit: a yes/no question, a plain message with an
// OK button, and a message with a picture loaded from a web address.
#pragma once

#include <functional>
#include <string>

#include "engine/core/coroutine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "ui/base_popup_window.h"

namespace kelvora::Pellicor::GameComponent::Common::UI::PopupWindow {

class YesNoPopupWindow : public BasePopupWindow {
 public:
  engine::Ref<engine::Button> yesButton, noButton, xCloseButton, mask;
  engine::Ref<engine::Text> titleText, messageText;
  std::function<void()> onYesClicked;
  std::function<void()> onNoClicked;

  void Initialize() override;
  using BasePopupWindow::Show;
  // Yes runs its action and stays open; no runs its action and stays open, or closes the
  // popup when there is no no-action.
  virtual void Show(const std::string& title, const std::string& msg, std::function<void()> yesAction,
                    std::function<void()> noAction = nullptr, bool pushBackKey = true);
};

class SimpleMessagePopupWindow : public BasePopupWindow {
 public:
  engine::Ref<engine::Button> okButton, xCloseButton, mask;
  engine::Ref<engine::Text> titleText, messageText;

  void Initialize() override;
  using BasePopupWindow::Show;
  virtual void Show(const std::string& title, const std::string& msg, bool pushBackKey = true);
  // OK closes and then runs `onOk`; the mask and the close button still only close.
  virtual void Show(const std::string& title, const std::string& msg, std::function<void()> onOk,
                    bool pushBackKey = true);

 private:
  void Fill(const std::string& title, const std::string& msg);
};

class ImageMessagePopupWindow : public BasePopupWindow {
 public:
  engine::Ref<engine::Button> okButton, xCloseButton, mask;
  engine::Ref<engine::RawImage> rawImage;
  engine::Ref<engine::GameObject> newIcon;
  engine::Ref<engine::Text> titleText, messageText;

  void Initialize() override;
  using BasePopupWindow::Show;
  // An empty `imageName` or "0" shows no picture; otherwise it is a web address to download.
  virtual void Show(const std::string& title, const std::string& msg, const std::string& imageName, bool newTrg,
                    bool pushBackKey = true);
  // The address being loaded (empty when none).
  const std::string& loadingImage() const { return loadingImage_; }

 private:
  void OnOk();
  void ClearTexture();
  std::string loadingImage_;
  engine::CoroutineId loadRoutine_ = 0;
};

}  // namespace kelvora::Pellicor::GameComponent::Common::UI::PopupWindow
