// SPDX-License-Identifier: MIT
#include "engine/json/json_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine::json {
namespace {

using F = StringFault;
constexpr StringRules kStrict = StringRules::Strict;
constexpr StringRules kLenient = StringRules::Lenient;

struct Case {
  const char* name;
  std::string text;  // starts at the opening quote
  StringRules rules;
  StringFault fault;
  std::string decoded;  // when read
  std::size_t pos;      // past the closing quote, or the byte at fault
};

TEST(JsonString, DecodesOrRefusesEachCaseUnderItsRules) {
  const std::string replacement = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"plain text stops at its quote", R"("abc",1)", kStrict, F::None, "abc", 5},
      {"plain text, lenient", R"("abc",1)", kLenient, F::None, "abc", 5},
      {"empty", R"("")", kStrict, F::None, "", 2},
      {"simple escapes", R"("\" \\ \/ \b \f \n \r \t")", kStrict, F::None, "\" \\ / \b \f \n \r \t", 25},
      {"simple escapes, lenient", R"("\"\\\/\b\f\n\r\t")", kLenient, F::None, "\"\\/\b\f\n\r\t", 18},
      {"one to three byte escapes", R"("\u0041\u00e1\u1EC1")", kStrict, F::None, "A\xC3\xA1\xE1\xBB\x81", 20},
      {"an escaped NUL is kept", R"("a\u0000b")", kStrict, F::None, std::string("a\0b", 3), 10},
      {"surrogate pair", R"("\ud83c\udfb5")", kStrict, F::None, "\xF0\x9F\x8E\xB5", 14},
      {"surrogate pair, upper case", R"("\uD83C\uDFB5")", kLenient, F::None, "\xF0\x9F\x8E\xB5", 14},
      {"lone high surrogate", R"("\ud800")", kStrict, F::LoneSurrogate, "", 1},
      {"lone high surrogate, lenient", R"("\ud800")", kLenient, F::None, replacement, 8},
      {"lone low surrogate", R"("x\udc00")", kStrict, F::LoneSurrogate, "", 2},
      {"lone low surrogate, lenient", R"("x\udc00")", kLenient, F::None, "x" + replacement, 9},
      {"high then not low", R"("\ud800\u0041")", kStrict, F::LoneSurrogate, "", 1},
      {"high then not low, lenient: the second stays", R"("\ud800\u0041")", kLenient, F::None, replacement + "A", 14},
      {"high then a short escape", R"("\ud800\u12")", kLenient, F::ShortHex, "", 9},
      {"high then a bad escape", R"("\ud800\u12x4")", kStrict, F::BadHex, "", 11},
      {"short hex at the end", R"("\u12)", kLenient, F::ShortHex, "", 3},
      {"bad hex names its digit", R"("\u12g4")", kLenient, F::BadHex, "", 5},
      {"bad hex, strict", R"("\uZ000")", kStrict, F::BadHex, "", 3},
      {"unknown escape", R"("a\qb")", kLenient, F::BadEscape, "", 3},
      {"unknown escape, strict", R"("\x41")", kStrict, F::BadEscape, "", 2},
      {"unterminated", R"("abc)", kLenient, F::Unterminated, "", 4},
      {"ends in a backslash", R"("abc\)", kStrict, F::Unterminated, "", 5},
      {"raw control character", "\"line\nbreak\"", kStrict, F::ControlCharacter, "", 5},
      {"raw control character, lenient", "\"line\nbreak\"", kLenient, F::None, "line\nbreak", 12},
      {"raw UTF-8", "\"Ph\xE1\xBB\x91 \xF0\x9F\x8E\xB5\"", kStrict, F::None, "Ph\xE1\xBB\x91 \xF0\x9F\x8E\xB5", 12},
      {"truncated UTF-8", "\"\xC3\"", kStrict, F::BadUtf8, "", 1},
      {"truncated UTF-8, lenient: bytes kept", "\"\xC3\"", kLenient, F::None, "\xC3", 3},
      {"overlong UTF-8", "\"a\xC0\x80\"", kStrict, F::BadUtf8, "", 2},
      {"UTF-8 surrogate", "\"\xED\xA0\x80\"", kStrict, F::BadUtf8, "", 1},
      {"past U+10FFFF", "\"\xF4\x90\x80\x80\"", kStrict, F::BadUtf8, "", 1},
      {"no UTF-8 lead byte", "\"\xFF\"", kStrict, F::BadUtf8, "", 1},
      {"no UTF-8 lead byte, lenient", "\"\xFF\"", kLenient, F::None, "\xFF", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t pos = 0;
    std::string out;
    const StringFault fault = DecodeString(c.text, pos, &out, c.rules);
    EXPECT_EQ(static_cast<int>(fault), static_cast<int>(c.fault));
    EXPECT_EQ(pos, c.pos);
    if (c.fault == F::None) {
      EXPECT_EQ(out, c.decoded);
    }

    // Skipping the string (no output) ends at the same place with the same verdict.
    std::size_t skipPos = 0;
    EXPECT_EQ(static_cast<int>(DecodeString(c.text, skipPos, nullptr, c.rules)), static_cast<int>(c.fault));
    EXPECT_EQ(skipPos, c.pos);
  }
}

TEST(JsonString, ReadsAStringInsideALargerText) {
  const std::string text = R"({"name":"v\u00e9rit\u00e9","x":1})";
  std::size_t pos = text.find("\"v");
  std::string out = "kept ";
  ASSERT_EQ(DecodeString(text, pos, &out, StringRules::Strict), StringFault::None);
  EXPECT_EQ(out, "kept v\xC3\xA9rit\xC3\xA9");  // appended, not replaced
  EXPECT_EQ(text.substr(pos), R"(,"x":1})");
}

}  // namespace
}  // namespace engine::json
