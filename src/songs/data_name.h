// SPDX-License-Identifier: MIT
// Names that arrive from outside (song ids, file ids, image ids) and become file names in the
// data folder: only plain names are allowed, so none can reach outside that folder.
#pragma once

#include <string>
#include <string_view>

namespace kelvora {

// True for a non-empty name without "/", "\", ".." or control characters. Otherwise false, with
// the reason in `reason` when given.
inline bool IsSafeDataName(std::string_view name, std::string* reason = nullptr) {
  auto refuse = [&](const char* why) {
    if (reason) *reason = why;
    return false;
  };
  if (name.empty()) return refuse("the name is empty");
  if (name.find_first_of("/\\") != std::string_view::npos) return refuse("the name holds a path separator");
  if (name.find("..") != std::string_view::npos) return refuse("the name holds \"..\"");
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) return refuse("the name holds a control character");
  return true;
}

}  // namespace kelvora
