// SPDX-License-Identifier: MIT
#include "ui/base_popup_window.h"

#include "core/scene_controller_base.h"
#include "engine/tween/shortcuts.h"
#include "engine/tween/tweens.h"
#include "ui/popup_window_manager.h"

namespace kelvora {

void BasePopupWindow::Initialize() {
  if (engine::RectTransform* w = windowTransform.get()) w->localPosition.y = TOP_Y;
  if (engine::UiImage* back = windowBackImage.get()) back->color.a = 0;
}

SceneControllerBase* BasePopupWindow::sceneController() const {
  PopupWindowManager* m = manager.get();
  return m ? m->getSceneController() : nullptr;
}

void BasePopupWindow::Show(bool pushBackKey) {
  cachedGameObject().SetActive(true);
  IsOpen = true;
  if (engine::RectTransform* w = windowTransform.get()) {
    engine::Tweens::Kill(w);
    w->localPosition.y = TOP_Y;
    engine::Ref<BasePopupWindow> self(this);
    engine::DOLocalMoveY(*w, 0, TIME_ANIM).OnComplete([self, pushBackKey] {
      BasePopupWindow* p = self.get();
      if (!p) return;
      if (!p->onOpenCb.empty()) p->onOpenCb.RunOnce();
      if (pushBackKey) p->SetBackKeyAfterOpen();
    });
  } else if (pushBackKey) {
    SetBackKeyAfterOpen();
  }
  if (engine::UiImage* back = windowBackImage.get()) {
    engine::Tweens::Kill(back);
    engine::DOFade(*back, BACKGROUND_ALPHA, TIME_ANIM);
  }
  if (SceneControllerBase* c = sceneController()) c->RegisterBackPopup(this);
}

void BasePopupWindow::Hide(bool immediately) {
  RemoveBackKeyBeforeHide();
  IsOpen = false;
  // A popup closed before it finished opening never reports the opening.
  if (engine::RectTransform* w = windowTransform.get()) engine::Tweens::Kill(w);
  // Before the close callbacks, so a popup they open keeps its own registration.
  if (SceneControllerBase* c = sceneController()) c->UnRegisterBackPopup();
  _CloseWindow(immediately);
}

void BasePopupWindow::_CloseWindow(bool /*immediately*/) { _CloseImmediately(); }

void BasePopupWindow::_CloseImmediately() {
  cachedGameObject().SetActive(false);
  _OnDisappeared();
  onCloseCb.RunOnce();
}

}  // namespace kelvora
