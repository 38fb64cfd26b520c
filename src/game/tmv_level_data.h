// SPDX-License-Identifier: MIT
// TMVLevelData: one song's level (its beat times and play window), read from a downloaded level
// file in the data folder or from the built-in "Level/<file id>" text.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/result.h"
#include "game/tmv_note_data.h"

namespace kelvora {

class TMVLevelData {
 public:
  std::string id;                          // the file id it was loaded for; "" for an empty level
  std::vector<TMVNoteData> listNotesData;  // file order; not sorted or checked
  float startTime = 0.0f;                  // seconds; 0 when the file has none
  float endTime = 0.0f;                    // seconds; 0 = until the audio ends
  std::string songName;

  // Two-character member names and the long names they stand for, in the order the rewrite
  // applies them.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kShortKeys{{
      {"a1", "singer"},     {"b1", "songName"},     {"c1", "min_length"},  {"d1", "max_length"},
      {"e1", "num_note"},   {"f1", "speed_offset"}, {"g1", "track_1"},     {"h1", "note_id"},
      {"i1", "sub_size_y"}, {"k1", "size_y"},       {"l1", "extra_notes"}, {"n1", "length"},
      {"o1", "notes"},      {"p1", "num"},          {"q1", "start_time"},  {"t1", "end_time"},
  }};

  // Level files above this are not read: a level is a few thousand numbers.
  static constexpr std::size_t kMaxLevelFileBytes = 16u << 20;

  // An empty level.
  TMVLevelData() = default;
  // The level of file id `name`: the downloaded "<data folder>/<name>.json" when it exists, else
  // the built-in "Level/<name>". Always yields a level; failures are logged and leave it empty.
  explicit TMVLevelData(const std::string& name);

  // Seconds of audio the level needs at least: its end, or its last beat when that is later.
  double AudioLengthNeeded() const;
  // Whether audio that decoded to `seconds` can carry this level: some audio, and no more than
  // a second short of what it needs (a truncated or damaged file is shorter).
  bool AudioLengthFits(double seconds) const { return seconds > 0 && seconds + 1.0 >= AudioLengthNeeded(); }

  // Replaces every short key by its long name, plain text over the whole file, in table order.
  // String values and numbers that hold such a pair change too; only the four hex digits of a
  // \uXXXX escape are left alone, since rewriting them would break the file.
  static std::string ExpandShortKeys(std::string_view text);

  // Reads a level file's text exactly as the loader does (rewrite included), or says why the text
  // is not one JSON object. `warnings`, when given, receives a line for every value that counted
  // as 0 because it did not read as a number.
  static engine::Result<TMVLevelData> FromText(std::string_view text, std::vector<std::string>* warnings = nullptr);

  // A value's number: a JSON number, or a string holding a decimal number with "." as the point.
  // Anything else, or a value outside float's range, reads as 0.
  static std::optional<float> ReadNumber(std::string_view text);
};

}  // namespace kelvora
