// SPDX-License-Identifier: MIT
// A strict single-pass JSON scanner that keeps three top-level members of a song description.
#include "songs/song_description.h"

#include <cstdint>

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

  bool Hex4(std::uint32_t& out) {
    if (s_.size() - i_ < 4) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = s_[i_++];
      out <<= 4;
      if (h >= '0' && h <= '9') out |= static_cast<std::uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f') out |= static_cast<std::uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') out |= static_cast<std::uint32_t>(h - 'A' + 10);
      else return false;
    }
    return true;
  }

  static void Append(std::string* out, std::uint32_t cp) {
    if (!out) return;
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xC0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xE0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (cp >> 18));
      *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // One UTF-8 sequence starting at i_ with lead byte `lead` (>= 0x80), RFC 3629 ranges.
  bool Utf8Sequence(unsigned char lead, std::string* out) {
    int extra = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (s_.size() - i_ < static_cast<std::size_t>(extra) + 1) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(s_[i_ + k]);
      if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return false;
    }
    if (out) out->append(s_.substr(i_, extra + 1));
    i_ += extra + 1;
    return true;
  }

  // A string at i_ (the opening quote); its unescaped text goes to `out` when given.
  bool String(std::string* out) {
    ++i_;
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!Utf8Sequence(c, out)) return false;
        continue;
      }
      if (c != '\\') {
        if (out) *out += static_cast<char>(c);
        ++i_;
        continue;
      }
      if (++i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"': Append(out, '"'); break;
        case '\\': Append(out, '\\'); break;
        case '/': Append(out, '/'); break;
        case 'b': Append(out, '\b'); break;
        case 'f': Append(out, '\f'); break;
        case 'n': Append(out, '\n'); break;
        case 'r': Append(out, '\r'); break;
        case 't': Append(out, '\t'); break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!Hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate cannot lead
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (s_.substr(i_, 2) != "\\u") return false;
            i_ += 2;
            if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          Append(out, cp);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  SongDescription out_;
};

}  // namespace

std::optional<SongDescription> ReadSongDescription(std::string_view text) { return Scanner(text).Run(); }

}  // namespace kelvora
