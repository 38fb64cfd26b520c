// SPDX-License-Identifier: MIT
#include "ui/popup_window_manager.h"

#include "engine/resources/resources.h"

namespace kelvora {

void PopupWindowManager::Initialize() {
  if (_isInitialized) return;
  for (const UITemplate& t : popupWindowTemplateList) {
    if (!t) continue;
    if (!nameToTemplateMap.emplace(t.name, t).second) {
      engine::Debug::LogError("PopupWindowManager: two popup templates are named '" + t.name +
                              "'; the first one is used");
    }
  }
  _isInitialized = true;
  // Scenes without a dialog of their own get the built-in one. Templates are builders here,
  // so the resource itself serves as the template; no hidden copy needs to be kept around.
  if (!nameToTemplateMap.contains(kCommonPopupResource)) {
    nameToTemplateMap.emplace(kCommonPopupResource, UITemplate::FromResource(kCommonPopupResource));
  }
}

const UITemplate* PopupWindowManager::FindTemplate(const std::string& name) const {
  auto it = nameToTemplateMap.find(name);
  return it == nameToTemplateMap.end() ? nullptr : &it->second;
}

BasePopupWindow* PopupWindowManager::Prepare(std::type_index type, BasePopupWindow& popup) {
  popup.transform().SetAsLastSibling();
  if (!typeToIsInitializedMap[type]) {
    popup.manager = this;
    popup.Initialize();
    if (auto it = typeToInitializerMap.find(type); it != typeToInitializerMap.end()) {
      auto initializer = std::move(it->second);
      typeToInitializerMap.erase(it);
      if (initializer) initializer(popup);
    }
    typeToIsInitializedMap[type] = true;
  }
  popup.manager = this;
  return &popup;
}

void PopupWindowManager::HideAll() {
  std::vector<engine::Ref<BasePopupWindow>> held;
  for (auto& [type, ref] : typeToPopupWindowMap) held.push_back(ref);
  for (auto& ref : held) {
    if (BasePopupWindow* p = ref.get()) p->Hide(false);
  }
}

}  // namespace kelvora
