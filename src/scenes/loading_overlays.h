// SPDX-License-Identifier: MIT
// The built-in overlay resources "SceneLoadingCanvas" (the scene-change overlay) and
// "AlphaLoadingCanvas" (the short progress overlay): prefab builders for the resource store.
#pragma once

namespace engine {
class ResourceStore;
}

namespace kelvora {

// Registers both builders with `store` (the app at start; tests on their own host).
void RegisterLoadingOverlays(engine::ResourceStore& store);

}  // namespace kelvora
