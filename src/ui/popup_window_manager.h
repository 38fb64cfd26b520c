// SPDX-License-Identifier: MIT
// PopupWindowManager: one per scene; makes each popup class once, from the scene's template of
// that class's name, on first request, and hands out the same object afterwards.
#pragma once

#include <functional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "core/game_behaviour.h"
#include "engine/core/debug.h"
#include "engine/core/type_name.h"
#include "ui/base_popup_window.h"
#include "ui/common_ui_tools.h"

namespace kelvora {

class SceneControllerBase;

class PopupWindowManager : public GameBehaviour {
 public:
  // The built-in resource used when the scene has no "CommonPopupWindow" template.
  static constexpr const char* kCommonPopupResource = "CommonPopupWindow";

  // Set in the scene.
  engine::Ref<SceneControllerBase> sceneController;
  engine::Ref<engine::Transform> popupWindownParentTransform;
  // A template's name is the class name (without namespace) of the popup it makes.
  std::vector<UITemplate> popupWindowTemplateList;

  // Built at run time.
  std::unordered_map<std::string, UITemplate> nameToTemplateMap;
  std::unordered_map<std::type_index, engine::Ref<BasePopupWindow>> typeToPopupWindowMap;
  std::unordered_map<std::type_index, std::function<void(BasePopupWindow&)>> typeToInitializerMap;
  std::unordered_map<std::type_index, bool> typeToIsInitializedMap;
  bool _isInitialized = false;

  // Builds the template map, once.
  void Initialize();
  // The popup of class T, made and initialised on first request; null (logged) when the scene
  // has no template for T or the template does not make a T.
  template <class T>
  T* Get();
  // Runs once on T's popup when it is first initialised (replacing an earlier one).
  template <class T>
  void SetInitializer(std::function<void(T&)> initializer);
  // Hide(false) on every popup made so far, open or not.
  void HideAll();
  SceneControllerBase* getSceneController() const { return sceneController.get(); }

 private:
  BasePopupWindow* Prepare(std::type_index type, BasePopupWindow& popup);
  const UITemplate* FindTemplate(const std::string& name) const;
};

template <class T>
T* PopupWindowManager::Get() {
  static_assert(std::is_base_of_v<BasePopupWindow, T>, "popups derive from BasePopupWindow");
  const std::type_index type(typeid(T));
  BasePopupWindow* held = nullptr;
  if (auto it = typeToPopupWindowMap.find(type); it != typeToPopupWindowMap.end()) held = it->second.get();
  if (!held) {
    const std::string name = engine::TypeNameOf<T>();
    const UITemplate* tmpl = FindTemplate(name);
    if (!tmpl) {
      engine::Debug::LogError("PopupWindowManager: no popup template named '" + name + "'");
      return nullptr;
    }
    T* made = CommonUITools::SpawnTemplate<T>(*tmpl, popupWindownParentTransform.get(), false);
    if (!made) return nullptr;
    made->gameObject().SetActive(false);
    typeToPopupWindowMap[type] = made;
    // A popup made again (its scene object was destroyed) is a new object: it needs its own
    // initialisation, or its buttons would stay unwired.
    typeToIsInitializedMap[type] = false;
    held = made;
  }
  return static_cast<T*>(Prepare(type, *held));
}

template <class T>
void PopupWindowManager::SetInitializer(std::function<void(T&)> initializer) {
  if (!initializer) {
    typeToInitializerMap.erase(std::type_index(typeid(T)));
    return;
  }
  typeToInitializerMap[std::type_index(typeid(T))] = [initializer](BasePopupWindow& p) {
    initializer(static_cast<T&>(p));
  };
}

}  // namespace kelvora
