// SPDX-License-Identifier: MIT
#include "core/custom_debug.h"

#include "engine/core/debug.h"

namespace kelvora {

std::string CustomDebug::p::pDocument;

void CustomDebug::Log(const std::string& text) {
  p::pDocument += "\n" + text;
  engine::Debug::Log(text + " " + kMarker);
}

}  // namespace kelvora
