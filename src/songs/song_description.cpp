// SPDX-License-Identifier: MIT
// A strict single-pass JSON scanner that keeps three top-level members of a song description.
#include "songs/song_description.h"

#include "engine/json/json_string.h"

namespace kelvora {
namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  std::optional<SongDescription> Run() {
    // A byte order mark is skipped, as JSON readers commonly do.
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;
    SkipSpace();
    if (!At('{') || !Object(0, true)) return std::nullopt;
    SkipSpace();
    if (i_ != s_.size()) return std::nullopt;
    return std::move(out_);
  }

 private:
  enum class Member { Other, SongName, SingerName, HasSongData };

  bool At(char c) const { return i_ < s_.size() && s_[i_] == c; }
  void SkipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool Literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  bool Value(int depth, Member member) {
    if (i_ >= s_.size()) return false;
    switch (s_[i_]) {
      case '{': return Object(depth + 1, false);
      case '[': return Array(depth + 1);
      case '"': {
        std::string text;
        const bool wanted = member == Member::SongName || member == Member::SingerName;
        if (!String(wanted ? &text : nullptr)) return false;
        if (member == Member::SongName) out_.songName = std::move(text);
        if (member == Member::SingerName) out_.singer = std::move(text);
        return true;
      }
      case 't':
        if (member == Member::HasSongData) out_.hasSongData = true;
        return Literal("true");
      case 'f': return Literal("false");
      case 'n': return Literal("null");
      default: return Number();
    }
  }

  // `top`: the description itself, whose members are the ones read.
  bool Object(int depth, bool top) {
    if (depth > kMaxDescriptionDepth) return false;
    ++i_;  // '{'
    SkipSpace();
    if (At('}')) {
      ++i_;
      return true;
    }
    for (;;) {
      SkipSpace();
      if (!At('"')) return false;
      std::string name;
      if (!String(top ? &name : nullptr)) return false;
      SkipSpace();
      if (!At(':')) return false;
      ++i_;
      SkipSpace();
      Member member = Member::Other;
      if (top) {
        member = name == "song_name"       ? Member::SongName
                 : name == "singer_name"   ? Member::SingerName
                 : name == "has_song_data" ? Member::HasSongData
                                           : Member::Other;
        // A later duplicate replaces an earlier one whatever its type.
        if (member == Member::SongName) out_.songName.clear();
        if (member == Member::SingerName) out_.singer.clear();
        if (member == Member::HasSongData) out_.hasSongData = false;
      }
      if (!Value(depth, member)) return false;
      SkipSpace();
      if (At(',')) {
        ++i_;
        continue;
      }
      if (!At('}')) return false;
      ++i_;
      return true;
    }
  }

  bool Array(int depth) {
    if (depth > kMaxDescriptionDepth) return false;
    ++i_;  // '['
    SkipSpace();
    if (At(']')) {
      ++i_;
      return true;
    }
    for (;;) {
      SkipSpace();
      if (!Value(depth, Member::Other)) return false;
      SkipSpace();
      if (At(',')) {
        ++i_;
        continue;
      }
      if (!At(']')) return false;
      ++i_;
      return true;
    }
  }

  bool Digits() {
    const std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }

  bool Number() {
    if (At('-')) ++i_;
    if (At('0')) {
      ++i_;
    } else if (i_ < s_.size() && s_[i_] >= '1' && s_[i_] <= '9') {
      Digits();
    } else {
      return false;
    }
    if (At('.')) {
      ++i_;
      if (!Digits()) return false;
    }
    if (At('e') || At('E')) {
      ++i_;
      if (At('+') || At('-')) ++i_;
      if (!Digits()) return false;
    }
    return true;
  }

  // A string at i_ (the opening quote); its unescaped text goes to `out` when given.
  bool String(std::string* out) {
    return engine::json::DecodeString(s_, i_, out, engine::json::StringRules::Strict) == engine::json::StringFault::None;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  SongDescription out_;
};

}  // namespace

std::optional<SongDescription> ReadSongDescription(std::string_view text) { return Scanner(text).Run(); }

}  // namespace kelvora
