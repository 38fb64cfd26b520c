// SPDX-License-Identifier: MIT
// The catalogue's fast description reader must take exactly the texts a full JSON parser takes
// as one object, and read the same three members from them.
#include "songs/song_description.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kelvora {
namespace {

using nlohmann::json;

std::optional<SongDescription> Reference(const std::string& text) {
  const json j = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  SongDescription d;
  if (auto it = j.find("song_name"); it != j.end() && it->is_string()) d.songName = *it;
  if (auto it = j.find("singer_name"); it != j.end() && it->is_string()) d.singer = *it;
  if (auto it = j.find("has_song_data"); it != j.end() && it->is_boolean()) d.hasSongData = *it;
  return d;
}

TEST(SongDescription, AgreesWithAFullParser) {
  const std::vector<std::string> texts = {
      R"({"song_id":"a_b","song_name":"Phố Đêm","singer_name":"Đoàn Phong","has_song_data":true})",
      R"({"song_name":"A","has_song_data":false,"singer":"ignored"})",
      R"({})",
      R"(  { "song_name" : "spaced" , "has_song_data" : true }  )",
      R"({"song_name":5,"singer_name":null,"has_song_data":"true"})",
      R"({"song_name":"first","song_name":"second"})",
      R"({"song_name":"first","song_name":7})",
      R"({"has_song_data":true,"has_song_data":1})",
      R"({"nested":{"song_name":"inner","has_song_data":true},"list":[{"song_name":"x"},[1,2.5e-3,-0.0]]})",
      R"({"song\u005fname":"escaped key","singer_name":"tab\there \"q\" \\ \/ \u00e1 \ud83c\udfb5"})",
      R"({"n":[0,-1,1.5,1e10,1E+2,1e-2,-0.5e1,true,false,null]})",
      // Not one object.
      "", " ", "[]", "\"text\"", "42", "null", "{", "}", "{\"a\":1}x", "{\"a\":1}{}", "{\"a\" 1}", "{a:1}",
      "{\"a\":1,}", "{\"a\":[1,]}", "{\"a\":01}", "{\"a\":1.}", "{\"a\":.5}", "{\"a\":-}", "{\"a\":1e}",
      "{\"a\":+1}", "{\"a\":tru}", "{\"a\":True}", "{\"a\":\"\\x\"}", "{\"a\":\"\\u12\"}",
      "{\"a\":\"\\ud800\"}", "{\"a\":\"\\udc00\"}", "{\"a\":\"\\ud800\\u0041\"}", "{\"a\":\"line\nbreak\"}",
      "{\"a\":\"\xC3\"}", "{\"a\":\"\xC0\x80\"}", "{\"a\":\"\xED\xA0\x80\"}", "{\"a\":\"\xF4\x90\x80\x80\"}",
      "{\"a\":\"\xFF\"}", "{\"a\":NaN}", "{\"a\":1} // comment", "\xEF\xBB\xBF{}",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const auto expected = Reference(text);
    const auto got = ReadSongDescription(text);
    ASSERT_EQ(got.has_value(), expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->songName, expected->songName);
    EXPECT_EQ(got->singer, expected->singer);
    EXPECT_EQ(got->hasSongData, expected->hasSongData);
  }
}

TEST(SongDescription, HostileNestingIsRefusedWithoutExhaustingTheStack) {
  const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_FALSE(ReadSongDescription(deep).has_value());
  const std::string fine = "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_TRUE(ReadSongDescription(fine).has_value());
}

}  // namespace
}  // namespace kelvora
