// SPDX-License-Identifier: MIT
// Drawing the world's sorted draw list on a back end, shared by the frame and the pictures of
// still backdrops. Only render .cpp files include this header.
#pragma once

#include <span>

#include "engine/core/math.h"
#include "engine/render/world_renderer.h"

namespace engine {
class WorldBackdrop;
}

namespace engine::detail {

class Backend;
class TextureStore;

// Draws `list` (sorted) with every vertex moved by `offset` pixels; consecutive items with the
// same texture and blend mode go in one call.
void DrawWorldList(Backend& backend, TextureStore* store, const WorldDrawList& list, Vector2 offset = {});

}  // namespace engine::detail
