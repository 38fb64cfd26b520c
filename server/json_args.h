// SPDX-License-Identifier: MIT
// Bounded reads of request fields: each names the field and its limits, and a value outside
// them is an INVALID_ARGUMENT error with a reason.
#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "server/result.h"

namespace kelvora::server {

using Json = nlohmann::json;

// Refuses nesting deeper than `maxDepth` before any parsing, so a hostile body cannot make the
// parser or the serialiser recurse without bound.
bool NestingWithin(std::string_view text, int maxDepth);

// A JSON object parsed from `text`, or BAD_REQUEST.
Result<Json> ParseObject(std::string_view text);

// No control characters (below U+0020, U+007F) anywhere.
bool IsPrintable(std::string_view text);

Result<std::string> ReadString(const Json& obj, const char* key, std::size_t minBytes, std::size_t maxBytes);
Result<std::int64_t> ReadInt(const Json& obj, const char* key, std::int64_t min = std::numeric_limits<std::int32_t>::min(),
                             std::int64_t max = std::numeric_limits<std::int32_t>::max());
Result<bool> ReadBool(const Json& obj, const char* key);
// The id rules of IsSafeId.
Result<std::string> ReadId(const Json& obj, const char* key, bool allowDot);

// Compact JSON text; invalid UTF-8 (impossible after our parser) is replaced, never thrown.
std::string Dump(const Json& value);
// `s` as a JSON string, quoted and escaped, appended to `out`; invalid UTF-8 is replaced.
void AppendJsonString(std::string& out, std::string_view s);

}  // namespace kelvora::server
