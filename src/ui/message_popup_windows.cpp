// SPDX-License-Identifier: MIT
#include "ui/message_popup_windows.h"

#include "engine/core/debug.h"
#include "engine/render/renderer.h"
#include "ui/image_load.h"

namespace kelvora::Pellicor::GameComponent::Common::UI::PopupWindow {

namespace {

// Wires the buttons of three message popups and fills their labels and picture. Initialize
// connects clicks through this helper, and each Show writes the texts before the base class shows
// the popup. The helper removes earlier listeners first, so wiring a button again never stacks
// handlers. The listener holds a Ref, not a bare pointer, so a click after the popup is gone does
// nothing, and a null button is skipped.
template <class Self>
void OnClick(engine::Button* button, Self* self, void (*handler)(Self&)) {
  if (!button) return;
  button->onClick.RemoveAllListeners();
  engine::Ref<Self> ref(self);
  button->onClick.AddListener([ref, handler] {
    if (Self* p = ref.get()) handler(*p);
  });
}

void SetText(const engine::Ref<engine::Text>& label, const std::string& text) {
  if (engine::Text* t = label.get()) t->text = text;
}

}  // namespace

// ---- YesNoPopupWindow ----

void YesNoPopupWindow::Initialize() {
  OnClick<YesNoPopupWindow>(yesButton.get(), this, [](YesNoPopupWindow& p) {
    // Runs a copy, since the action may call Show on this same popup and replace onYesClicked
    // while it is still executing.
    std::function<void()> fn = p.onYesClicked;
    if (fn) fn();
  });
  OnClick<YesNoPopupWindow>(noButton.get(), this, [](YesNoPopupWindow& p) {
    std::function<void()> fn = p.onNoClicked;
    if (fn) {
      fn();
    } else {
      p.Hide(false);
    }
  });
  // The mask and the close button only hide the popup; unlike the no button they leave onNoClicked
  // uncalled.
  OnClick<YesNoPopupWindow>(mask.get(), this, [](YesNoPopupWindow& p) { p.Hide(false); });
  OnClick<YesNoPopupWindow>(xCloseButton.get(), this, [](YesNoPopupWindow& p) { p.Hide(false); });
  BasePopupWindow::Initialize();
}

void YesNoPopupWindow::Show(const std::string& title, const std::string& msg, std::function<void()> yesAction,
                            std::function<void()> noAction, bool pushBackKey) {
  SetText(titleText, title);
  SetText(messageText, msg);
  // Both actions are replaced on every Show, so a call without a noAction also drops the one from
  // the previous question.
  onYesClicked = std::move(yesAction);
  onNoClicked = std::move(noAction);
  BasePopupWindow::Show(pushBackKey);
}

// ---- SimpleMessagePopupWindow ----

void SimpleMessagePopupWindow::Initialize() {
  // The lambda captures nothing and so converts to the plain function pointer OnClick takes;
  // naming the class explicitly is what lets that conversion happen.
  auto close = [](SimpleMessagePopupWindow& p) { p.Hide(false); };
  OnClick<SimpleMessagePopupWindow>(okButton.get(), this, close);
  OnClick<SimpleMessagePopupWindow>(mask.get(), this, close);
  OnClick<SimpleMessagePopupWindow>(xCloseButton.get(), this, close);
  BasePopupWindow::Initialize();
}

void SimpleMessagePopupWindow::Fill(const std::string& title, const std::string& msg) {
  SetText(titleText, title);
  SetText(messageText, msg);
}

void SimpleMessagePopupWindow::Show(const std::string& title, const std::string& msg, bool pushBackKey) {
  Fill(title, msg);
  BasePopupWindow::Show(pushBackKey);
}

void SimpleMessagePopupWindow::Show(const std::string& title, const std::string& msg, std::function<void()> onOk,
                                    bool pushBackKey) {
  if (engine::Button* ok = okButton.get()) {
    // This also removes the closing listener added by Initialize, so it has to be added again
    // below. Without the removal, callbacks from earlier calls would pile up.
    ok->onClick.RemoveAllListeners();
    engine::Ref<SimpleMessagePopupWindow> ref(this);
    ok->onClick.AddListener([ref] {
      if (SimpleMessagePopupWindow* p = ref.get()) p->Hide(false);
    });
    if (onOk) ok->onClick.AddListener(std::move(onOk));
  }
  Fill(title, msg);
  BasePopupWindow::Show(pushBackKey);
}

// ---- ImageMessagePopupWindow ----

void ImageMessagePopupWindow::Initialize() {
  // All three buttons go through OnOk, so whichever one closes the popup also releases the
  // picture.
  auto ok = [](ImageMessagePopupWindow& p) { p.OnOk(); };
  OnClick<ImageMessagePopupWindow>(okButton.get(), this, ok);
  OnClick<ImageMessagePopupWindow>(mask.get(), this, ok);
  OnClick<ImageMessagePopupWindow>(xCloseButton.get(), this, ok);
  BasePopupWindow::Initialize();
}

// Resetting the handle at the end makes a second call return early instead of destroying the same
// texture twice.
void ImageMessagePopupWindow::ClearTexture() {
  engine::RawImage* image = rawImage.get();
  if (!image || !image->texture.valid()) return;
  // The texture was made for this popup alone; give its memory back.
  if (engine::Renderer* r = engine::Renderer::Current()) r->DestroyTexture(image->texture);
  image->texture = {};
}

void ImageMessagePopupWindow::OnOk() {
  Hide(false);
  ClearTexture();
}

void ImageMessagePopupWindow::Show(const std::string& title, const std::string& msg, const std::string& imageName,
                                   bool newTrg, bool pushBackKey) {
  SetText(titleText, title);
  SetText(messageText, msg);
  if (engine::GameObject* badge = newIcon.get()) badge->SetActive(newTrg);
  BasePopupWindow::Show(pushBackKey);

  // A picture still loading for an earlier showing must not land in this one.
  if (loadRoutine_) StopCoroutine(loadRoutine_);
  loadRoutine_ = 0;
  loadingImage_.clear();
  engine::RawImage* image = rawImage.get();
  if (imageName.empty() || imageName == "0") {
    if (image) image->gameObject().SetActive(false);
    return;
  }
  // With no image to fill, nothing is downloaded.
  if (!image) return;
  ClearTexture();
  image->gameObject().SetActive(true);
  loadingImage_ = imageName;
  engine::Ref<ImageMessagePopupWindow> self(this);
  loadRoutine_ = StartCoroutine(DownloadTexture(imageName, [self, imageName](engine::Texture texture,
                                                                              std::string) {
    // The popup may be destroyed during the download, so it is looked up again through the Ref.
    ImageMessagePopupWindow* p = self.get();
    if (!p) return;
    p->loadRoutine_ = 0;
    p->loadingImage_.clear();
    engine::RawImage* img = p->rawImage.get();
    if (!texture.valid() || !img) {
      engine::Debug::LogError("can't download imageURL: " + imageName);
      return;
    }
    img->texture = texture;
    // Keep the picture's aspect at the image's current width.
    engine::RectTransform& rt = img->rectTransform();
    const float width = engine::UILayout::GetSize(rt).x;
    // A texture of 800 by 400 on an image 300 wide gives a height of 150.
    const float height = static_cast<float>(texture.height()) * (width / static_cast<float>(texture.width()));
    // Adds the difference instead of assigning the height, because sizeDelta is relative to the
    // anchors: from a current height of 200 to 150 it changes by -50.
    rt.sizeDelta.y += height - engine::UILayout::GetSize(rt).y;
  }));
}

}  // namespace kelvora::Pellicor::GameComponent::Common::UI::PopupWindow
