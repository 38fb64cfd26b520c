// SPDX-License-Identifier: MIT
// SceneControllerBase: the base of each scene's controller — finds and starts the scene's popup
// manager, remembers the one popup the back key closes, and watches the back key.
#pragma once

#include "core/game_behaviour.h"
#include "engine/core/object.h"

namespace kelvora {

class BasePopupWindow;
class PopupWindowManager;

class SceneControllerBase : public GameBehaviour {
 public:
  // Set in the scene, or found among the loaded scenes at start.
  engine::Ref<PopupWindowManager> popupWindowManager;
  // The popup that the back key closes, or none.
  engine::Ref<BasePopupWindow> lastPopupNeedBack;

  // Subclasses call the base first.
  void Start() override;
  // Watches the back key; subclasses that override it call the base first.
  void Update() override;

  // Hides the registered back popup (not immediately). False when none was registered.
  virtual bool CheckBackButtonCondition();
  // Called by popups as they show and hide; only the last one shown is remembered.
  void RegisterBackPopup(BasePopupWindow* popup);
  void UnRegisterBackPopup();

  // The scene's popup manager (null when the scene has none).
  PopupWindowManager* GetPopupWindowManager() const;

 protected:
  // The popup-manager part of the start: find the manager when unset and initialise it.
  void SetUpPopupWindowManager();
};

}  // namespace kelvora
