// SPDX-License-Identifier: MIT
// StringUtils: Vietnamese text to plain Latin letters (for search and event identifiers), number
// formatting, and a scene component that labels each of its texts with the text's object name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/ui/text.h"

namespace kelvora {

class StringUtils : public engine::Component {
 public:
  // Set in the scene: each label shows its own object's name when this component starts.
  std::vector<engine::Ref<engine::Text>> tranlateText;
  void Start() override;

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
