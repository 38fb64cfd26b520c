// SPDX-License-Identifier: MIT
// The built-in interface resources "CommonPopupWindow" (the general dialog) and "Toast": prefab
// builders registered with the resource store at start.
#pragma once

namespace engine {
class ResourceStore;
}

namespace kelvora {

inline constexpr const char* kCommonPopupWindowResource = "CommonPopupWindow";
inline constexpr const char* kToastPrefabResource = "Toast";

// Registers both builders with `store` (the app at start; tests on their own host).
void RegisterUiResources(engine::ResourceStore& store);

}  // namespace kelvora
