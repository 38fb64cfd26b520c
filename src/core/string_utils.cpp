// SPDX-License-Identifier: MIT
#include "core/string_utils.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "core/common_function.h"
#include "engine/core/text.h"

namespace kelvora {

namespace {

#include "core/string_utils.inc"

// Turns text into plain letters in two independent ways. ConvertStringToUnUnicode walks the UTF-8
// bytes, decodes the short sequences that could hold a Vietnamese letter and looks each up in a
// sorted table built once from kVietnameseLetters, copying whatever does not match.
// convertToUnSign3 works on code points instead: it decomposes them, puts their marks in canonical
// order, drops the common diacritics and encodes the rest again.
struct PlainLetter {
  char plain;
  std::u32string_view accented;
};

constexpr std::array<PlainLetter, 7> kVietnameseLetters = {{
    {'a', U"áàảãạâấầẩẫậăắằẳẵặ"},
    {'d', U"đ"},
    {'e', U"éèẻẽẹêếềểễệ"},
    {'i', U"íìỉĩị"},
    {'o', U"óòỏõọôốồổỗộơớờởỡợ"},
    {'u', U"úùủũụưứừửữự"},
    {'y', U"ýỳỷỹỵ"},
}};

// Accented letter (either case) -> plain letter, sorted for binary search. Every source letter is
// non-ASCII and every target ASCII, so one pass over the text equals replacing entry by entry.
struct Mapping {
  char32_t from;
  char to;
};

std::vector<Mapping> BuildMappings() {
  std::vector<Mapping> out;
  for (const PlainLetter& row : kVietnameseLetters) {
    for (char32_t c : row.accented) {
      out.push_back({c, row.plain});
      // The offset carries the base letter to upper case: for 'e', 'e' - 'a' + 'A' is 'E', so É
      // maps to E.
      out.push_back({engine::text::ToUpper(c), static_cast<char>(row.plain - 'a' + 'A')});
    }
  }
  std::sort(out.begin(), out.end(), [](const Mapping& a, const Mapping& b) { return a.from < b.from; });
  return out;
}

// The code point of a well-formed 2- or 3-byte sequence at `s[i]`, with its length; 0 otherwise.
// (Every letter of the table lies in U+00C0..U+1EF9.)
std::pair<char32_t, std::size_t> DecodeTwoOrThree(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
  if ((b0 & 0xE0) == 0xC0 && b0 >= 0xC2 && cont(i + 1))
    return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (s[i + 1] & 0x3F)), 2};
  if ((b0 & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
    const char32_t c = ((b0 & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    // Rejects overlong forms and surrogates, which are not valid UTF-8 even when the continuation
    // bytes are.
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) return {c, 3};
  }
  return {0, 0};
}

constexpr char32_t kHangulFirst = 0xAC00, kHangulLast = 0xD7A3;

void AppendDecomposed(char32_t c, std::u32string& out) {
  if (c >= kHangulFirst && c <= kHangulLast) {
    // Hangul syllables decompose by arithmetic, with 21 vowels times 28 finals per leading
    // consonant. U+D55C has index 10588, giving 0x1112, 0x1161 and, from remainder 4, 0x11AB; a
    // remainder of 0 means no final.
    const char32_t index = c - kHangulFirst;
    out.push_back(0x1100 + index / (21 * 28));
    out.push_back(0x1161 + (index % (21 * 28)) / 28);
    if (index % 28 != 0) out.push_back(0x11A7 + index % 28);
    return;
  }
  const auto* end = std::end(kDecompositions);
  const auto* it = std::lower_bound(std::begin(kDecompositions), end, c,
                                    [](const Decomposition& d, char32_t v) { return d.cp < v; });
  if (it == end || it->cp != c) {
    out.push_back(c);
    return;
  }
  // The entry is copied as it stands and not decomposed again, so it must hold the full
  // decomposition; a zero ends one shorter than the array.
  for (char32_t d : it->to) {
    if (d == 0) break;
    out.push_back(d);
  }
}

unsigned CombiningClass(char32_t c) {
  const auto* end = std::end(kCombiningClasses);
  // Finds the first range starting after c, then steps back one; the ranges must be sorted and
  // must not overlap, or that single step could miss the right one.
  const auto* it = std::upper_bound(std::begin(kCombiningClasses), end, c,
                                    [](char32_t v, const CombiningRange& r) { return v < r.first; });
  if (it == std::begin(kCombiningClasses)) return 0;
  --it;
  return c <= it->last ? it->ccc : 0;
}

}  // namespace

std::string StringUtils::ConvertStringToUnUnicode(std::string_view text) {
  static const std::vector<Mapping> mappings = BuildMappings();
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, length] = DecodeTwoOrThree(text, i);
    if (length != 0) {
      auto it = std::lower_bound(mappings.begin(), mappings.end(), c,
                                 [](const Mapping& m, char32_t v) { return m.from < v; });
      if (it != mappings.end() && it->from == c) {
        out.push_back(it->to);
        i += length;
        continue;
      }
    }
    // Copies one byte, not one sequence: the continuation bytes that follow fail to decode and
    // come through here in turn, so unmapped and malformed input both survive unchanged.
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

std::string StringUtils::convertToUnSign3(std::string_view text) {
  std::u32string decomposed;
  decomposed.reserve(text.size());
  for (char32_t c : engine::text::DecodeUtf8(text)) AppendDecomposed(c, decomposed);
  // Canonical ordering: a stable sort by combining class within each run of non-starters.
  for (std::size_t i = 0; i < decomposed.size();) {
    if (CombiningClass(decomposed[i]) == 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < decomposed.size() && CombiningClass(decomposed[j]) != 0) ++j;
    // Stability matters because the order of marks with equal class is significant.
    std::stable_sort(decomposed.begin() + i, decomposed.begin() + j,
                     [](char32_t a, char32_t b) { return CombiningClass(a) < CombiningClass(b); });
    i = j;
  }
  std::u32string stripped;
  stripped.reserve(decomposed.size());
  for (char32_t c : decomposed) {
    if (c >= 0x300 && c <= 0x36F) continue;
    // đ and Đ have no canonical decomposition, so stripping marks leaves them whole and they are
    // replaced explicitly.
    stripped.push_back(c == U'đ' ? U'd' : c == U'Đ' ? U'D' : c);
  }
  return engine::text::EncodeUtf8(stripped);
}

std::string StringUtils::getNumberDot(double number) { return CommonFunction::getNumberDot(number); }

}  // namespace kelvora
