// SPDX-License-Identifier: MIT
// libFuzzer target for the configuration overwrite: any text must overwrite or fail cleanly, and
// the filtered parse (members no field names are never built) must give the named fields exactly
// the values a plain parse of the whole text gives them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/json/field_table.h"

namespace {

[[noreturn]] void Broken() { std::abort(); }

struct Entry {
  std::string id;
  int weight = 0;
  bool operator==(const Entry&) const = default;
};

struct Settings {
  int count = 3;
  float ratio = 0.5f;
  bool enabled = false;
  std::string name = "default";
  std::vector<int> steps;
  std::vector<std::string> tags;
  std::vector<Entry> entries;
  bool operator==(const Settings& o) const {
    // Floats compared by bits: a NaN must not make equal states differ.
    return std::tie(count, enabled, name, steps, tags, entries) ==
               std::tie(o.count, o.enabled, o.name, o.steps, o.tags, o.entries) &&
           std::memcmp(&ratio, &o.ratio, sizeof ratio) == 0;
  }
};

const engine::json::FieldTable<Settings>& Fields() {
  static const auto table = [] {
    engine::json::FieldTable<Entry> entry;
    entry.Add("id", &Entry::id).Add("weight", &Entry::weight);
    engine::json::FieldTable<Settings> t;
    t.Add("count", &Settings::count)
        .Add("ratio", &Settings::ratio)
        .Add("enabled", &Settings::enabled)
        .Add("name", &Settings::name)
        .Add("steps", &Settings::steps)
        .Add("tags", &Settings::tags)
        .Add("entries", &Settings::entries, entry);
    return t;
  }();
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Settings filtered;
  const auto report = Fields().OverwriteFromText(filtered, text);
  const auto whole = engine::json::Json::parse(text, nullptr, false);
  const bool isObject = !whole.is_discarded() && whole.is_object();
  if (!report) {
    if (report.error().message.empty() || filtered != Settings{}) Broken();  // a refusal changes nothing
    if (isObject && text.size() <= engine::json::kMaxOverwriteTextBytes) Broken();
    return 0;
  }
  if (!isObject) Broken();
  Settings plain;
  Fields().Overwrite(plain, whole);
  if (!(plain == filtered)) Broken();
  // Overwriting again from the same text changes nothing more.
  Settings again = filtered;
  if (!Fields().OverwriteFromText(again, text) || !(again == filtered)) Broken();
  return 0;
}
