// SPDX-License-Identifier: MIT
// Field readers with limits for request bodies.
#include "server/json_args.h"

#include "server/api.h"

namespace kelvora::server {

bool NestingWithin(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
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
      --depth;
    }
  }
  return true;
}

Result<Json> ParseObject(std::string_view text) {
  if (!NestingWithin(text, 32)) return MakeError(ErrorCode::BadRequest, "JSON nested too deeply");
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return MakeError(ErrorCode::BadRequest, "body is not valid JSON");
  if (!value.is_object()) return MakeError(ErrorCode::BadRequest, "body must be a JSON object");
  return value;
}

bool IsPrintable(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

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
  if (it == obj.end() || !it->is_string() || !IsSafeId(it->get_ref<const std::string&>(), allowDot)) {
    return MakeError(ErrorCode::InvalidArgument,
                     std::string(key) + " must be 1-128 characters of A-Z a-z 0-9 - _" + (allowDot ? " ." : ""));
  }
  return it->get<std::string>();
}

std::string Dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace kelvora::server
