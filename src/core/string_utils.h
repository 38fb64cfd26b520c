// SPDX-License-Identifier: MIT
// StringUtils: Vietnamese text to plain Latin letters (for search and event identifiers), and
// number formatting.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/component.h"

namespace kelvora {

class StringUtils : public engine::Component {
 public:
  // Replaces each of the 67 precomposed lower-case Vietnamese letters, and its upper-case form,
  // by its plain letter (đ -> d, Ấ -> A). Everything else, letter case included, is kept byte
  // for byte.
  static std::string ConvertStringToUnUnicode(std::string_view text);
  // Canonical decomposition, every run of combining diacritical marks (U+0300-U+036F) removed,
  // then đ -> d and Đ -> D. The result stays decomposed.
  static std::string convertToUnSign3(std::string_view text);
  // Digit groups of three joined by the device culture's separator, no decimals.
  static std::string getNumberDot(double number);
};

}  // namespace kelvora
