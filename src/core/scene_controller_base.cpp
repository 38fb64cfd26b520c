// SPDX-License-Identifier: MIT
#include "core/scene_controller_base.h"

#include "engine/input/input.h"
#include "ui/base_popup_window.h"
#include "ui/popup_window_manager.h"

namespace kelvora {

void SceneControllerBase::Start() { SetUpPopupWindowManager(); }

void SceneControllerBase::SetUpPopupWindowManager() {
  if (!popupWindowManager) popupWindowManager = engine::FindObjectOfType<PopupWindowManager>();
  if (PopupWindowManager* m = popupWindowManager.get()) {
    if (!m->sceneController) m->sceneController = this;
    m->Initialize();
  }
}

void SceneControllerBase::Update() {
  if (engine::Input::GetKeyDown(engine::KeyCode::Escape)) CheckBackButtonCondition();
}

bool SceneControllerBase::CheckBackButtonCondition() {
  BasePopupWindow* popup = lastPopupNeedBack.get();
  if (!popup) return false;
  // Cleared first: a close callback that opens another popup registers that one, and it stays.
  lastPopupNeedBack.reset();
  popup->Hide(false);
  return true;
}

void SceneControllerBase::RegisterBackPopup(BasePopupWindow* popup) { lastPopupNeedBack = popup; }

void SceneControllerBase::UnRegisterBackPopup() { lastPopupNeedBack.reset(); }

PopupWindowManager* SceneControllerBase::GetPopupWindowManager() const { return popupWindowManager.get(); }

}  // namespace kelvora
