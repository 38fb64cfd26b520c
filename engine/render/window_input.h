// SPDX-License-Identifier: MIT
// The window's event pump as an input source: mouse as touch 0, fingers as
// touches 1 and up, keys, typed text; closing the window quits.
#pragma once

#include <memory>

#include "engine/input/input.h"

namespace engine {

class Renderer;

// Reads the SDL event queue every frame; needs a renderer with a window.
std::unique_ptr<InputSource> CreateWindowInputSource(Renderer& renderer);

}  // namespace engine
