// SPDX-License-Identifier: MIT
// SongRows: the songs a list shows, in order, as rows of a catalogue that it shares instead of
// copying: every song of it, or the ones a list of row numbers names. Copies share the rows too,
// so a search result over a large catalogue is kept and shown without a copy of each song.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "songs/song.h"

namespace kelvora {

class SongRows {
 public:
  using SongPtr = std::shared_ptr<Song>;
  using Catalogue = std::shared_ptr<const std::vector<SongPtr>>;
  using Rows = std::shared_ptr<const std::vector<std::uint32_t>>;

  SongRows() = default;
  // Every song of `songs`.
  explicit SongRows(Catalogue songs) : songs_(std::move(songs)) {}
  // The songs of `songs` at `rows`, in that order.
  SongRows(Catalogue songs, Rows rows) : songs_(std::move(songs)), rows_(std::move(rows)) {}
  // A list of its own.
  explicit SongRows(std::vector<SongPtr> songs)
      : songs_(std::make_shared<const std::vector<SongPtr>>(std::move(songs))) {}

  std::size_t size() const { return rows_ ? rows_->size() : songs_ ? songs_->size() : 0; }
  bool empty() const { return size() == 0; }
  const SongPtr& operator[](std::size_t i) const { return (*songs_)[rows_ ? (*rows_)[i] : i]; }
  const SongPtr& at(std::size_t i) const {
    if (i >= size()) throw std::out_of_range("SongRows::at");
    return (*this)[i];
  }
  void clear() { *this = SongRows(); }

  // The catalogue the rows are of, and their row numbers in it (null when every song is shown).
  const Catalogue& catalogue() const { return songs_; }
  const Rows& rows() const { return rows_; }

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = SongPtr;
    using difference_type = std::ptrdiff_t;
    using pointer = const SongPtr*;
    using reference = const SongPtr&;
    const_iterator() = default;
    const_iterator(const SongRows* rows, std::size_t at) : rows_(rows), at_(at) {}
    reference operator*() const { return (*rows_)[at_]; }
    pointer operator->() const { return &(*rows_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++at_;
      return was;
    }
    const_iterator& operator--() {
      --at_;
      return *this;
    }
    const_iterator& operator+=(difference_type n) {
      at_ = static_cast<std::size_t>(static_cast<difference_type>(at_) + n);
      return *this;
    }
    const_iterator operator+(difference_type n) const { return const_iterator(*this) += n; }
    difference_type operator-(const const_iterator& o) const {
      return static_cast<difference_type>(at_) - static_cast<difference_type>(o.at_);
    }
    bool operator==(const const_iterator& o) const { return at_ == o.at_; }

   private:
    const SongRows* rows_ = nullptr;
    std::size_t at_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  friend bool operator==(const SongRows& a, const SongRows& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

 private:
  Catalogue songs_;
  Rows rows_;
};

}  // namespace kelvora
