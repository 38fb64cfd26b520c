// SPDX-License-Identifier: MIT
// A logging wrapper that also keeps every line it logs, for the whole run.
#pragma once

#include <string>

#include "engine/core/component.h"

namespace kelvora {

class CustomDebug final : public engine::Component {
 public:
  struct p {
    static std::string pDocument;  // grows for the whole run, never cleared
  };
  // The word that marks these lines in the log.
  static constexpr const char* kMarker = "#CustomDebug";

  static void Log(const std::string& text);
};

}  // namespace kelvora
