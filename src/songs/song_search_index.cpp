// SPDX-License-Identifier: MIT
// The search index of a catalogue.
#include "songs/song_search_index.h"

#include <algorithm>
#include <cstring>

#include "engine/core/text.h"

namespace kelvora {

namespace {

// Lower-cases the titles and singers of a catalogue into two long texts when constructed, then
// answers substring queries by scanning them with memmem. The starts array ties a byte position in
// a text back to a song's index in the catalogue. Needles must arrive already lower-cased, since
// queries compare bytes as they are. The title search has to run before the singer search with the
// same flags, so that a song matching in both fields is listed once.
bool IsAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

SongSearchIndex::SongSearchIndex(Catalogue catalogue) : catalogue_(std::move(catalogue)) {
  const std::size_t n = catalogue_ ? catalogue_->size() : 0;
  for (Column* c : {&titles_, &singers_}) {
    c->starts.reserve(n + 1);
    c->text.reserve(n * 24);
  }
  static const std::string kNone;
  for (std::size_t i = 0; i < n; ++i) {
    // A null song still gets an empty field in both columns, which keeps column entries and
    // catalogue indices in step.
    const Song* song = (*catalogue_)[i].get();
    Append(titles_, song ? song->songNameUnicode : kNone);
    Append(singers_, song ? song->singerUnicode : kNone);
  }
  for (Column* c : {&titles_, &singers_}) c->starts.push_back(static_cast<std::uint32_t>(c->text.size()));
}

void SongSearchIndex::Append(Column& column, const std::string& field) {
  // The start is read from the text built so far, so a field whose lower-cased form has another
  // byte length still gets the right span.
  column.starts.push_back(static_cast<std::uint32_t>(column.text.size()));
  if (IsAscii(field)) {
    for (char c : field) column.text += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  } else {
    column.text += engine::text::ToLower(field);
  }
  column.text += '\n';
}

bool SongSearchIndex::Column::Contains(std::size_t index, std::string_view needle) const {
  if (needle.empty()) return true;
  // The texts "abc" and "de" are stored as "abc\nde\n" with starts 0, 4, 7, so song 1 spans bytes
  // 4 to 6.
  const std::size_t from = starts[index], to = starts[index + 1] - 1;  // without the '\n'
  if (to - from < needle.size()) return false;
  return memmem(text.data() + from, to - from, needle.data(), needle.size()) != nullptr;
}

template <class F>
void SongSearchIndex::Column::ForEachMatch(std::string_view needle, F&& found) const {
  const std::size_t songs = starts.empty() ? 0 : starts.size() - 1;
  if (needle.empty()) {
    for (std::size_t i = 0; i < songs; ++i) found(i);
    return;
  }
  const char* base = text.data();
  std::size_t at = 0, i = 0;
  while (at < text.size()) {
    const void* hit = memmem(base + at, text.size() - at, needle.data(), needle.size());
    if (!hit) return;
    const std::size_t pos = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    // The song whose span holds the hit (hits only move forward, so does the song); a hit
    // across a song's end (the needle holds the '\n') counts for none, and the search goes on
    // just after it.
    while (starts[i + 1] <= pos) ++i;
    // With "abc\n" at 0 and the next start at 4, needle "c" hits at 2 and 2 + 1 < 4 holds.
    // Resuming at the next start reports each song once.
    if (pos + needle.size() < starts[i + 1]) {
      found(i);
      at = starts[i + 1];
    } else {
      at = pos + 1;
    }
  }
}

bool SongSearchIndex::TitleContains(std::size_t index, std::string_view lowerNeedle) const {
  return titles_.Contains(index, lowerNeedle);
}

bool SongSearchIndex::SingerContains(std::size_t index, std::string_view lowerNeedle) const {
  return singers_.Contains(index, lowerNeedle);
}

void SongSearchIndex::TitleMatches(std::string_view lowerNeedle, std::vector<std::uint32_t>& out,
                                   std::vector<char>& taken) const {
  titles_.ForEachMatch(lowerNeedle, [&](std::size_t i) {
    // An empty needle matches the entries of null songs too, so they are dropped here.
    if (!(*catalogue_)[i]) return;
    out.push_back(static_cast<std::uint32_t>(i));
    taken[i] = true;
  });
}

void SongSearchIndex::SingerMatches(std::string_view lowerNeedle, std::vector<std::uint32_t>& out,
                                    const std::vector<char>& taken) const {
  singers_.ForEachMatch(lowerNeedle, [&](std::size_t i) {
    if (!taken[i] && (*catalogue_)[i]) out.push_back(static_cast<std::uint32_t>(i));
  });
}

}  // namespace kelvora
