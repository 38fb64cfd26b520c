// SPDX-License-Identifier: MIT
// SceneControllerBase: the base of each scene's controller — finds and starts the scene's popup
// manager, remembers the one popup the back key closes, watches the back key, and changes scenes
// behind the scene-change overlay, keeping the class-wide scene history.
#pragma once

#include <string>
#include <vector>

#include "core/game_behaviour.h"
#include "engine/core/object.h"

namespace kelvora {

class BasePopupWindow;
class PopupWindowManager;
class TransactionDataModel;

class SceneControllerBase : public GameBehaviour {
 public:
  // Set in the scene, or found among the loaded scenes at start.
  engine::Ref<PopupWindowManager> popupWindowManager;
  // The process-wide hand-over box, taken at construction.
  TransactionDataModel* transactionDataModel;
  // The popup that the back key closes, or none.
  engine::Ref<BasePopupWindow> lastPopupNeedBack;

  SceneControllerBase();

  // Class-wide stack of scene names shared by every controller (last = top). A new engine
  // runtime starts it empty.
  static std::vector<std::string>& sceneHistories();

  // Subclasses call the base first.
  void Start() override;
  // Watches the back key; subclasses that override it call the base first.
  void Update() override;

  // Hides the registered back popup (not immediately). False when none was registered.
  virtual bool CheckBackButtonCondition();
  // Called by popups as they show and hide; only the last one shown is remembered.
  void RegisterBackPopup(BasePopupWindow* popup);
  void UnRegisterBackPopup();

  // With `isStack`: pops the history when its top is `sceneName`, else pushes the current
  // scene's name. Then shows the scene-change overlay at 0 % and replaces every loaded scene
  // with `sceneName` (kept objects stay). A name with no registered scene changes nothing and
  // returns false (logged).
  bool ChangeScene(const std::string& sceneName, bool isStack);

  // The scene's popup manager (null when the scene has none).
  PopupWindowManager* GetPopupWindowManager() const;

 protected:
  // The popup-manager part of the start: find the manager when unset and initialise it.
  void SetUpPopupWindowManager();
};

}  // namespace kelvora
