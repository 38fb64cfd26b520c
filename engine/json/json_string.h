// SPDX-License-Identifier: MIT
// The one decoder of JSON string literals (escapes, \uXXXX and surrogate pairs) for the readers
// that scan JSON by hand instead of building a document.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine::json {

// How the bytes between the quotes are taken.
enum class StringRules {
  // As JSON defines strings: control characters, malformed UTF-8 and lone surrogate escapes
  // are refused.
  Strict,
  // Raw bytes pass through as they are and a lone surrogate escape becomes U+FFFD, so a
  // hand-edited file with a stray byte still loads. Escapes are checked as strictly as above.
  Lenient,
};

// Why a string could not be read; only the first four happen under StringRules::Lenient.
enum class StringFault {
  None,
  Unterminated,      // the text ends before the closing quote
  BadEscape,         // a backslash followed by anything but " \ / b f n r t u
  ShortHex,          // the text ends within the four digits of \u
  BadHex,            // one of those four is not a hex digit
  ControlCharacter,  // a raw byte below 0x20
  BadUtf8,           // a raw byte sequence that is not UTF-8
  LoneSurrogate,     // \uD800..\uDFFF not part of a high-then-low pair
};

// Reads the string whose opening quote is at text[pos], appending its decoded text to `out`
// (when not null; a caller that only skips the string passes null). On success `pos` is just
// past the closing quote; on a fault it is the offset of the byte at fault (text.size() when
// the text ran out).
[[nodiscard]] StringFault DecodeString(std::string_view text, std::size_t& pos, std::string* out,
                                       StringRules rules);

// Appends `codePoint` (at most U+10FFFF, not a surrogate) as UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace engine::json
