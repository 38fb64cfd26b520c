// SPDX-License-Identifier: MIT
// JSON overwrite of an object's public fields: a table maps member names to fields, and a JSON
// object overwrites the fields it names. Members of the wrong JSON type are skipped, not coerced.
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/result.h"

namespace engine::json {

using Json = nlohmann::json;

// Configuration texts above this are refused unread (a caller may give a larger bound).
inline constexpr std::size_t kMaxOverwriteTextBytes = 8u << 20;

// What an overwrite did: the members it applied and those it skipped for their type.
struct OverwriteReport {
  std::vector<std::string> applied;
  std::vector<std::string> wrongType;
};

namespace detail {

// Each reader leaves `out` untouched and returns false when the JSON value has the wrong type.
inline bool Read(const Json& v, int& out) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
      out = static_cast<int>(u);
      return true;
    }
    const auto i = v.get<std::int64_t>();
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(i);
    return true;
  }
  if (v.is_number_float()) {
    // 3.0 is an int; 2.5 or 1e20 is not, and guessing a rounding would hide a bad configuration.
    const double d = v.get<double>();
    if (!std::isfinite(d) || d != std::trunc(d) || d < std::numeric_limits<int>::min() ||
        d > std::numeric_limits<int>::max())
      return false;
    out = static_cast<int>(d);
    return true;
  }
  return false;
}

inline bool Read(const Json& v, float& out) {
  if (!v.is_number()) return false;
  const double d = v.get<double>();
  if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return false;
  out = static_cast<float>(d);
  return true;
}

inline bool Read(const Json& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

inline bool Read(const Json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get_ref<const std::string&>();
  return true;
}

// A list is taken whole or not at all: one bad element keeps the old list.
template <class E>
bool Read(const Json& v, std::vector<E>& out) {
  if (!v.is_array()) return false;
  std::vector<E> list(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!Read(v[i], list[i])) return false;
  }
  out = std::move(list);
  return true;
}

}  // namespace detail

template <class T>
class FieldTable {
 public:
  // A scalar or list-of-scalars field: int, float, bool, std::string, or a std::vector of these.
  template <class V>
  FieldTable& Add(std::string name, V T::*member) {
    fields_.push_back({std::move(name), [member](T& target, const Json& v) {
                         return detail::Read(v, target.*member);
                       }});
    return *this;
  }

  // A list of records, each element a JSON object overwriting a fresh E through `elementFields`.
  // A member missing from an element (or of the wrong type there) leaves that field as E{} has it.
  template <class E>
  FieldTable& Add(std::string name, std::vector<E> T::*member, FieldTable<E> elementFields) {
    fields_.push_back({std::move(name), [member, elements = std::move(elementFields)](T& target, const Json& v) {
                         if (!v.is_array()) return false;
                         std::vector<E> list;
                         list.reserve(v.size());
                         for (const Json& item : v) {
                           if (!item.is_object()) return false;
                           E element{};
                           elements.Overwrite(element, item);
                           list.push_back(std::move(element));
                         }
                         target.*member = std::move(list);
                         return true;
                       }});
    return *this;
  }

  // Overwrites the fields that `object` names; absent members and unknown names change nothing.
  // `object` must be a JSON object (anything else changes nothing).
  OverwriteReport Overwrite(T& target, const Json& object) const {
    OverwriteReport report;
    if (!object.is_object()) return report;
    for (const Field& f : fields_) {
      auto it = object.find(f.name);
      if (it == object.end()) continue;
      if (f.apply(target, *it))
        report.applied.push_back(f.name);
      else
        report.wrongType.push_back(f.name);
    }
    return report;
  }

  // Parses `text` and overwrites from it. Fails when the text is not one JSON object; `target`
  // is then unchanged.
  Result<OverwriteReport> OverwriteFromText(T& target, std::string_view text,
                                            std::size_t maxBytes = kMaxOverwriteTextBytes) const {
    Result<Json> parsed = ParseObject(text, maxBytes);
    if (!parsed) return parsed.error();
    return Overwrite(target, *parsed);
  }

  // One JSON object from text. Members this table does not name are checked for syntax but
  // never built: a configuration carries many members for other readers.
  Result<Json> ParseObject(std::string_view text, std::size_t maxBytes = kMaxOverwriteTextBytes) const {
    if (text.size() > maxBytes) return Fail("text of " + std::to_string(text.size()) + " bytes is over the limit");
    const Json::parser_callback_t keepNamed = [this](int depth, Json::parse_event_t event, Json& parsed) {
      if (depth != 1 || event != Json::parse_event_t::key) return true;
      const std::string& name = parsed.get_ref<const std::string&>();
      for (const Field& f : fields_)
        if (f.name == name) return true;
      return false;
    };
    Json parsed = Json::parse(text, keepNamed, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return Fail("not valid JSON");
    if (!parsed.is_object()) return Fail(std::string("a JSON ") + parsed.type_name() + ", not an object");
    return parsed;
  }

 private:
  struct Field {
    std::string name;
    std::function<bool(T&, const Json&)> apply;
  };
  std::vector<Field> fields_;
};

}  // namespace engine::json
