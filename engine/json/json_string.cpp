// SPDX-License-Identifier: MIT
#include "engine/json/json_string.h"

#include <cstdint>

namespace engine::json {
namespace {

bool IsHighSurrogate(std::uint32_t cp) { return cp >= 0xD800 && cp <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t cp) { return cp >= 0xDC00 && cp <= 0xDFFF; }

// The four hex digits at text[i]; on success `i` moves past them, on a fault it names the byte.
StringFault ReadHex4(std::string_view text, std::size_t& i, std::uint32_t& out) {
  if (text.size() - i < 4) return StringFault::ShortHex;
  out = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const char h = text[i + k];
    out <<= 4;
    if (h >= '0' && h <= '9') out |= static_cast<std::uint32_t>(h - '0');
    else if (h >= 'a' && h <= 'f') out |= static_cast<std::uint32_t>(h - 'a' + 10);
    else if (h >= 'A' && h <= 'F') out |= static_cast<std::uint32_t>(h - 'A' + 10);
    else {
      i += k;
      return StringFault::BadHex;
    }
  }
  i += 4;
  return StringFault::None;
}

// The length of the well-formed UTF-8 sequence at text[i] (lead byte >= 0x80), RFC 3629
// ranges: no overlong forms, no surrogates, nothing past U+10FFFF; 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t extra = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - i < extra + 1) return 0;
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return 0;
  }
  return extra + 1;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t codePoint) {
  const auto cp = static_cast<std::uint32_t>(codePoint);
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

StringFault DecodeString(std::string_view text, std::size_t& pos, std::string* out, StringRules rules) {
  const bool strict = rules == StringRules::Strict;
  std::size_t i = pos + 1;  // past the opening quote
  auto fail = [&pos](StringFault fault, std::size_t at) {
    pos = at;
    return fault;
  };
  while (i < text.size()) {
    // Bytes that stand for themselves go over as one run.
    std::size_t end = i;
    while (end < text.size()) {
      const auto c = static_cast<unsigned char>(text[end]);
      if (c == '"' || c == '\\' || (strict && (c < 0x20 || c >= 0x80))) break;
      ++end;
    }
    if (out) out->append(text.substr(i, end - i));
    i = end;
    if (i >= text.size()) break;

    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"') {
      pos = i + 1;
      return StringFault::None;
    }
    if (c < 0x20) return fail(StringFault::ControlCharacter, i);
    if (c >= 0x80) {
      const std::size_t length = Utf8SequenceLength(text, i);
      if (length == 0) return fail(StringFault::BadUtf8, i);
      if (out) out->append(text.substr(i, length));
      i += length;
      continue;
    }

    // A backslash.
    if (++i >= text.size()) break;
    const char escape = text[i++];
    char plain = 0;
    switch (escape) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': break;
      default: return fail(StringFault::BadEscape, i - 1);
    }
    if (escape != 'u') {
      if (out) *out += plain;
      continue;
    }
    const std::size_t escapeStart = i - 2;
    std::uint32_t cp = 0;
    if (const StringFault fault = ReadHex4(text, i, cp); fault != StringFault::None) return fail(fault, i);
    if (IsHighSurrogate(cp) && text.substr(i, 2) == "\\u") {
      std::size_t next = i + 2;
      std::uint32_t low = 0;
      if (const StringFault fault = ReadHex4(text, next, low); fault != StringFault::None) return fail(fault, next);
      // A second escape that is not a low surrogate stays to be read on its own.
      if (IsLowSurrogate(low)) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i = next;
      }
    }
    if (IsHighSurrogate(cp) || IsLowSurrogate(cp)) {
      // A lone surrogate cannot be written as UTF-8.
      if (strict) return fail(StringFault::LoneSurrogate, escapeStart);
      cp = 0xFFFD;
    }
    if (out) AppendUtf8(*out, cp);
  }
  return fail(StringFault::Unterminated, text.size());
}

}  // namespace engine::json
