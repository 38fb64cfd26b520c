// SPDX-License-Identifier: MIT
// The members of a server's song description that the catalogue reads, taken from its stored
// text without building a document: the catalogue may hold thousands of server songs and is
// assembled on the main thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvora {

struct SongDescription {
  std::string songName;      // "song_name"; empty when missing or not a string
  std::string singer;        // "singer_name"; likewise
  bool hasSongData = false;  // "has_song_data"; true only for the boolean true
};

// Null unless `text` is exactly one JSON object (RFC 8259, UTF-8 checked). A later duplicate
// member wins. Objects and arrays nested deeper than kMaxDescriptionDepth are refused.
std::optional<SongDescription> ReadSongDescription(std::string_view text);
inline constexpr int kMaxDescriptionDepth = 256;

}  // namespace kelvora
