// SPDX-License-Identifier: MIT
// SongSearchIndex: the search fields of one catalogue, lower-cased once and laid end to end, so a
// keystroke over a large catalogue is a scan of two buffers rather than a lower-casing of every
// title and singer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "songs/song.h"

namespace kelvora {

class SongSearchIndex {
 public:
  using Catalogue = std::shared_ptr<const std::vector<std::shared_ptr<Song>>>;

  explicit SongSearchIndex(Catalogue catalogue);

  const Catalogue& catalogue() const { return catalogue_; }

  // Whether song `index`'s title (respectively singer), lower-cased, contains `lowerNeedle`.
  bool TitleContains(std::size_t index, std::string_view lowerNeedle) const;
  bool SingerContains(std::size_t index, std::string_view lowerNeedle) const;
  // The indices of every song whose title contains `lowerNeedle`, in catalogue order; `taken`
  // (one flag per song) is set for each.
  void TitleMatches(std::string_view lowerNeedle, std::vector<std::uint32_t>& out, std::vector<char>& taken) const;
  // Then every song not taken whose singer contains it.
  void SingerMatches(std::string_view lowerNeedle, std::vector<std::uint32_t>& out, const std::vector<char>& taken) const;

 private:
  // One field of every song: the texts end to end, each followed by a '\n', and where each starts
  // (one more entry than songs, for the end).
  struct Column {
    std::string text;
    std::vector<std::uint32_t> starts;
    bool Contains(std::size_t index, std::string_view needle) const;
    // Calls found(index) for each song whose field contains `needle`, in order.
    template <class F>
    void ForEachMatch(std::string_view needle, F&& found) const;
  };
  static void Append(Column& column, const std::string& field);

  Catalogue catalogue_;
  Column titles_, singers_;
};

}  // namespace kelvora
