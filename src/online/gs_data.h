// SPDX-License-Identifier: MIT
// The JSON object of the game's backend requests and replies: member order is kept as built, so
// request objects and stored log entries read in the order they were written.
#pragma once

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

namespace kelvora {

using GSData = nlohmann::ordered_json;
// A reply payload, or absent when the reply carried none.
using GSDataCallback = std::function<void(const std::optional<GSData>&)>;
using GSBoolCallback = std::function<void(bool)>;

// Reads: a missing member, or one of another type, is absent.
inline std::optional<bool> GSGetBool(const GSData& o, const char* key) {
  if (!o.is_object()) return std::nullopt;
  auto it = o.find(key);
  if (it == o.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}
inline bool GSResultTrue(const std::optional<GSData>& o) {
  return o && GSGetBool(*o, "result").value_or(false);
}

}  // namespace kelvora
