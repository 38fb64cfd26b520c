// SPDX-License-Identifier: MIT
// StringUtils: the 67-letter accent table in both cases, the decomposing variant, and number
// grouping by the device culture.
#include "core/string_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_host.h"

namespace kelvora {
namespace {

struct Case {
  std::string in;
  std::string out;
};

TEST(StringUtilsTest, ConvertStringToUnUnicode) {
  const std::vector<Case> cases = {
      {"Tiếng Việt", "Tieng Viet"},
      {"ĐẸP", "DEP"},
      {"", ""},
      {"đường đi", "duong di"},
      {"Đường", "Duong"},
      {"áàảãạâấầẩẫậăắằẳẵặ", "aaaaaaaaaaaaaaaaa"},
      {"ÁÀẢÃẠÂẤẦẨẪẬĂẮẰẲẴẶ", "AAAAAAAAAAAAAAAAA"},
      {"éèẻẽẹêếềểễệ", "eeeeeeeeeee"},
      {"ÉÈẺẼẸÊẾỀỂỄỆ", "EEEEEEEEEEE"},
      {"íìỉĩị ÍÌỈĨỊ", "iiiii IIIII"},
      {"óòỏõọôốồổỗộơớờởỡợ", "ooooooooooooooooo"},
      {"ÓÒỎÕỌÔỐỒỔỖỘƠỚỜỞỠỢ", "OOOOOOOOOOOOOOOOO"},
      {"úùủũụưứừửữự ÚÙỦŨỤƯỨỪỬỮỰ", "uuuuuuuuuuu UUUUUUUUUUU"},
      {"ýỳỷỹỵ ÝỲỶỸỴ", "yyyyy YYYYY"},
      // Case is kept, and letters outside the table pass through untouched.
      {"Sơn Tùng M-TP 2024!", "Son Tung M-TP 2024!"},
      {"Ñandú über 日本 🎵", "Ñandu über 日本 🎵"},
      // Only precomposed letters: a decomposed accent stays.
      {"e\xCC\x81", "e\xCC\x81"},
      // Malformed bytes are copied as they are, not replaced.
      {"a\xFF\xC3 ạ", "a\xFF\xC3 a"},
  };
  for (const Case& c : cases) EXPECT_EQ(StringUtils::ConvertStringToUnUnicode(c.in), c.out) << c.in;
}

TEST(StringUtilsTest, ConvertToUnSign3DecomposesAndStripsMarks) {
  const std::vector<Case> cases = {
      {"Tiếng Việt", "Tieng Viet"},
      {"ĐẸP đẹp", "DEP dep"},
      {"", ""},
      {"Ñandú über", "Nandu uber"},  // beyond Vietnamese: every mark of the block goes
      {"e\xCC\x81\xCC\xA3", "e"},    // already decomposed, a run of two marks
      {"\xE2\x84\xAB", "A"},         // ANGSTROM SIGN decomposes to A + ring
      {"한", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB"},  // Hangul comes out as its jamo
      {"ǖ", "u"},                                       // two levels of decomposition
      {"a\xD6\x91\xCC\x81", "a\xD6\x91"},               // a mark outside the block stays
  };
  for (const Case& c : cases) EXPECT_EQ(StringUtils::convertToUnSign3(c.in), c.out) << c.in;
}

TEST(StringUtilsTest, NumberDotGroupsByTheDeviceCulture) {
  {
    testing::TestHost host({.language = "English"});
    EXPECT_EQ(StringUtils::getNumberDot(1234567), "1,234,567");
    EXPECT_EQ(StringUtils::getNumberDot(999), "999");
  }
  {
    testing::TestHost host({.language = "Vietnamese"});
    EXPECT_EQ(StringUtils::getNumberDot(1234567.6), "1.234.568");
    EXPECT_EQ(StringUtils::getNumberDot(0), "0");
  }
}

}  // namespace
}  // namespace kelvora
