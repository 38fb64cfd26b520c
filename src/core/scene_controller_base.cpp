// SPDX-License-Identifier: MIT
#include "core/scene_controller_base.h"

#include "core/scene_loading.h"
#include "engine/core/debug.h"
#include "engine/core/runtime.h"
#include "engine/core/scene.h"
#include "engine/input/input.h"
#include "player/transaction_data_model.h"
#include "ui/base_popup_window.h"
#include "ui/popup_window_manager.h"

namespace kelvora {

SceneControllerBase::SceneControllerBase() : transactionDataModel(&TransactionDataModel::GetInstance()) {}

std::vector<std::string>& SceneControllerBase::sceneHistories() {
  struct Histories {
    std::vector<std::string> names;
  };
  return engine::Runtime::Get().Slot<Histories>().names;
}

void SceneControllerBase::Start() {
  SetUpPopupWindowManager();
  // The overlay of the change that brought this scene goes away now that it has started.
  if (SceneLoading* loading = SceneLoading::Instance()) loading->EndLoading();
}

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

bool SceneControllerBase::ChangeScene(const std::string& sceneName, bool isStack) {
  engine::SceneManager& scenes = engine::Runtime::Get().scenes();
  // Checked first: an overlay shown for a scene that never comes would stay up for good.
  if (!scenes.IsRegistered(sceneName)) {
    engine::Debug::LogError("ChangeScene: there is no scene named '" + sceneName + "'");
    return false;
  }
  if (isStack) {
    auto& history = sceneHistories();
    if (!history.empty() && history.back() == sceneName) {
      history.pop_back();
    } else {
      history.push_back(scenes.GetActiveScene().name());
    }
  }
  if (SceneLoading* loading = SceneLoading::Instance()) loading->StartLoading();
  return scenes.LoadScene(sceneName);
}

PopupWindowManager* SceneControllerBase::GetPopupWindowManager() const { return popupWindowManager.get(); }

}  // namespace kelvora
