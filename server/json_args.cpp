// SPDX-License-Identifier: MIT
// Field readers with limits for request bodies.
#include "server/json_args.h"

#include "server/api.h"

namespace kelvora::server {

// Turns untrusted JSON text into checked values and writes values back as JSON text. ParseObject
// runs the nesting scan first and the parser second; the Read functions then take single fields
// from the object and answer the first broken rule with an error naming the key. Dump and
// AppendJsonString cover the way out, the latter without building a document. No state is kept
// between calls.
bool NestingWithin(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    // Brackets inside a string are text and must not count, so "[[[" in quotes leaves the depth
    // alone. The escape flag keeps \" from ending the string early.
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > maxDepth) return false;
    } else if (c == '}' || c == ']') {
      // Unbalanced closers are let through; the scan bounds depth only and leaves syntax to the
      // parser.
      --depth;
    }
  }
  return true;
}

Result<Json> ParseObject(std::string_view text) {
  if (!NestingWithin(text, 32)) return MakeError(ErrorCode::BadRequest, "JSON nested too deeply");
  // No callback and no exceptions: bad text yields a discarded value, which has to be tested
  // before any other use.
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return MakeError(ErrorCode::BadRequest, "body is not valid JSON");
  if (!value.is_object()) return MakeError(ErrorCode::BadRequest, "body must be a JSON object");
  return value;
}

bool IsPrintable(std::string_view text) {
  // The unsigned type matters: where char is signed, UTF-8 bytes from 0x80 up would be negative
  // and fail the test below 0x20.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Limits count bytes, not characters: 64 bytes hold 21 three-byte characters. A minimum of 0
// admits an empty string, but the key must still be present.
Result<std::string> ReadString(const Json& obj, const char* key, std::size_t minBytes, std::size_t maxBytes) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) {
    return MakeError(ErrorCode::InvalidArgument, std::string(key) + " must be a string");
  }
  const auto& s = it->get_ref<const std::string&>();
  if (s.size() < minBytes || s.size() > maxBytes) {
    return MakeError(ErrorCode::InvalidArgument, std::string(key) + " must be " + std::to_string(minBytes) + "-" +
                                                     std::to_string(maxBytes) + " bytes");
  }
  if (!IsPrintable(s)) return MakeError(ErrorCode::InvalidArgument, std::string(key) + " contains control characters");
  return s;
}

Result<std::int64_t> ReadInt(const Json& obj, const char* key, std::int64_t min, std::int64_t max) {
  auto it = obj.find(key);
  const std::string range = " must be an integer in " + std::to_string(min) + ".." + std::to_string(max);
  if (it == obj.end() || !it->is_number_integer()) return MakeError(ErrorCode::InvalidArgument, key + range);
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    // Compared before the cast, so 18446744073709551615 is refused and does not turn into -1.
    // `max` must not be negative, or its own cast would become a huge bound.
    if (u > static_cast<std::uint64_t>(max)) return MakeError(ErrorCode::InvalidArgument, key + range);
    return static_cast<std::int64_t>(u);
  }
  const auto v = it->get<std::int64_t>();
  if (v < min || v > max) return MakeError(ErrorCode::InvalidArgument, key + range);
  return v;
}

Result<bool> ReadBool(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_boolean()) return MakeError(ErrorCode::InvalidArgument, std::string(key) + " must be true or false");
  return it->get<bool>();
}

Result<std::string> ReadId(const Json& obj, const char* key, bool allowDot) {
  auto it = obj.find(key);
  // The type test has to come first, since get_ref throws on a value that is not a string.
  if (it == obj.end() || !it->is_string() || !IsSafeId(it->get_ref<const std::string&>(), allowDot)) {
    return MakeError(ErrorCode::InvalidArgument,
                     std::string(key) + " must be 1-128 characters of A-Z a-z 0-9 - _" + (allowDot ? " ." : ""));
  }
  return it->get<std::string>();
}

std::string Dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, 0 when it is not one.
std::size_t Utf8Length(std::string_view s) {
  // `s` must not be empty: the lead byte is read before any size check.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) lo = 0xA0;  // overlong
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // The size test guards the read of b(1). The second byte is checked against the narrowed range
  // here, so the loop below starts at the third.
  if (s.size() < n || b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
  }
  return n;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      out.append("\\u00").push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
      ++i;
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (const std::size_t n = Utf8Length(s.substr(i)); n > 0) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      // One replacement character for one bad byte, then the scan resumes at the next. 0xC3
      // followed by "(" becomes U+FFFD and "(", so the valid character survives.
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  out.push_back('"');
}

}  // namespace kelvora::server
