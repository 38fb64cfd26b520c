// SPDX-License-Identifier: MIT
// libFuzzer target for the level loader: any text must read as a level or fail with a reason,
// every number read must be finite, and the one-pass short-key rewrite must give what applying
// the sixteen replacements one after another in table order gives.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "game/tmv_level_data.h"

namespace {

[[noreturn]] void Broken() { std::abort(); }

// The rewrite as its rule reads: each pair replaced over the whole text, in table order.
std::string ExpandOneByOne(std::string text) {
  for (const auto& [shortKey, longName] : kelvora::TMVLevelData::kShortKeys) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(shortKey, from)) != std::string::npos; from = at + shortKey.size()) {
      out.append(text, from, at - from);
      out.append(longName);
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Escapes are the rewrite's one exception; without a backslash both ways must agree.
  if (text.find('\\') == std::string_view::npos &&
      kelvora::TMVLevelData::ExpandShortKeys(text) != ExpandOneByOne(std::string(text))) {
    Broken();
  }
  std::vector<std::string> warnings;
  const auto level = kelvora::TMVLevelData::FromText(text, &warnings);
  if (!level) {
    if (level.error().message.empty()) Broken();  // a refusal always says why
    return 0;
  }
  if (!std::isfinite(level->startTime) || !std::isfinite(level->endTime)) Broken();
  for (std::size_t i = 0; i < level->listNotesData.size(); ++i) {
    const auto& note = level->listNotesData[i];
    if (note.noteIndex != static_cast<int>(i) || !std::isfinite(note.timePlay)) Broken();
  }
  // The same text read again gives the same level.
  const auto again = kelvora::TMVLevelData::FromText(text);
  if (!again || again->listNotesData.size() != level->listNotesData.size() || again->songName != level->songName) {
    Broken();
  }
  return 0;
}
