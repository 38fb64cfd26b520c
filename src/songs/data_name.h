// SPDX-License-Identifier: MIT
// Names that arrive from outside (song ids, file ids, image ids) and become file names in the
// data folder: only plain names are allowed, so none can reach outside that folder.
#pragma once

#include <string_view>

#include "engine/core/result.h"

namespace kelvora {

// Passes a non-empty name without "/", "\", ".." or control characters; otherwise says which.
inline engine::Status CheckDataName(std::string_view name) {
  if (name.empty()) return engine::Fail("the name is empty");
  if (name.find_first_of("/\\") != std::string_view::npos) return engine::Fail("the name holds a path separator");
  if (name.find("..") != std::string_view::npos) return engine::Fail("the name holds \"..\"");
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) return engine::Fail("the name holds a control character");
  return engine::OkStatus();
}

}  // namespace kelvora
