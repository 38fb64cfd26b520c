// SPDX-License-Identifier: MIT
// The generated catalogue: the SongData asset, the default id tables and the backend seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "core/string_utils.h"
#include "songs/song_data.h"
#include "support/result_assertions.h"
#include "synth/catalogue.h"
#include "synth/content_builder.h"

namespace kelvora::content {
namespace {

using nlohmann::json;

bool HasNonAscii(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::vector<std::string> Ids(const json& list) {
  std::vector<std::string> out;
  for (const auto& v : list) out.push_back(v.get<std::string>());
  return out;
}

// A large operator's catalogue: 60,000 songs already make a text over 8 MB, and all of them read.
TEST(SongDataTest, ACatalogueTextOverEightMegabytesReadsWholeAndAnOversizedOneIsRefused) {
  std::string text = R"({"listSong":[)";
  for (int i = 0; i < 60000; ++i) {
    if (i) text += ',';
    const std::string n = std::to_string(i);
    text += R"({"songName":"Song number )" + n + R"(","singer":"Singer )" + n + R"(","id":"singer-)" + n +
            R"(_song-)" + n + R"(","fileId":"f)" + n + R"(","unlock":false,"songNameUnicode":"Bài hát số )" + n + "\"}";
  }
  text += "]}";
  ASSERT_GT(text.size(), 8u << 20);
  auto data = SongData::FromText(text);
  ASSERT_TRUE(Succeeded(data));
  const auto& songs = (*data)->listSong;
  ASSERT_EQ(songs.size(), 60000u);
  EXPECT_EQ(songs.back()->id, "singer-59999_song-59999");
  EXPECT_EQ(songs.back()->songNameUnicode, "Bài hát số 59999");

  std::string oversized = R"({"listSong":[],"padding":")" + std::string(SongData::kMaxTextBytes, 'x') + "\"}";
  const auto refused = SongData::FromText(oversized);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("over the limit"), std::string::npos) << refused.error().message;
}

TEST(SongDataTest, FortySevenSongsWithArtistTitleIds) {
  const json data = json::parse(SongDataJson());
  const json& songs = data.at("listSong");
  ASSERT_EQ(songs.size(), 47u);
  const std::regex idForm("^[a-z0-9]+(-[a-z0-9]+)*_[a-z0-9]+(-[a-z0-9]+)*$");
  std::set<std::string> ids, fileIds;
  int vietnamese = 0, packaged = 0, windows = 0, emptyFileIds = 0;
  for (const json& s : songs) {
    const std::string id = s.at("id"), name = s.at("songName"), singer = s.at("singer");
    SCOPED_TRACE(id);
    EXPECT_TRUE(std::regex_match(id, idForm));
    EXPECT_EQ(id, Slugify(singer) + "_" + Slugify(name));
    EXPECT_TRUE(ids.insert(id).second) << "duplicate id";
    const std::string fileId = s.at("fileId").get<std::string>().empty() ? id : s.at("fileId").get<std::string>();
    emptyFileIds += s.at("fileId").get<std::string>().empty();
    EXPECT_TRUE(fileIds.insert(fileId).second) << "duplicate file id";
    // The search spellings are what the game's own accent stripping makes of the names.
    EXPECT_EQ(s.at("songNameUnicode"), StringUtils::ConvertStringToUnUnicode(name));
    EXPECT_EQ(s.at("singerUnicode"), StringUtils::ConvertStringToUnUnicode(singer));
    EXPECT_FALSE(HasNonAscii(s.at("songNameUnicode")));
    if (HasNonAscii(name)) ++vietnamese;
    packaged += s.at("IsOnline").get<bool>();
    EXPECT_EQ(s.at("hasSongData").get<bool>(), !s.at("IsOnline").get<bool>());
    EXPECT_FALSE(s.at("unlock").get<bool>());
    const double start = s.at("timeStart"), end = s.at("timeEnd");
    if (end > 0) {
      ++windows;
      EXPECT_GT(end, start);
    }
  }
  EXPECT_EQ(vietnamese, 22);
  EXPECT_GE(packaged, 3);
  EXPECT_LE(packaged, 10);
  EXPECT_GE(windows, 3);
  EXPECT_GT(emptyFileIds, 0);
  EXPECT_LT(emptyFileIds, 47);
}

TEST(SongDataTest, OurAccentFoldingMatchesTheGames) {
  for (const SongRecipe& s : AllSongs()) {
    EXPECT_EQ(FoldAccents(s.songName), StringUtils::ConvertStringToUnUnicode(s.songName)) << s.songName;
    EXPECT_EQ(FoldAccents(s.singer), StringUtils::ConvertStringToUnUnicode(s.singer)) << s.singer;
  }
  EXPECT_EQ(Slugify("Ánh Đèn Sài Gòn"), "anh-den-sai-gon");
  EXPECT_EQ(Slugify("Sable & Finch"), "sable-finch");
}

TEST(SongDataTest, DefaultTablesHaveTheirCountsAndResolve) {
  const json tables = json::parse(SongListsJson());
  std::set<std::string> assetIds;
  std::map<std::string, bool> isVietnamese;
  const json data = json::parse(SongDataJson());
  for (const json& s : data.at("listSong")) {
    assetIds.insert(s.at("id"));
    isVietnamese[s.at("id")] = HasNonAscii(s.at("songName"));
  }
  const auto general = Ids(tables.at("listSongIds"));
  ASSERT_EQ(general.size(), 46u);
  for (std::size_t i = 0; i < general.size(); ++i) {
    EXPECT_TRUE(assetIds.count(general[i])) << general[i];
    EXPECT_EQ(isVietnamese[general[i]], i >= 24) << "24 international first, then 22 Vietnamese: " << general[i];
  }
  EXPECT_EQ(std::set<std::string>(general.begin(), general.end()).size(), 46u);
  EXPECT_EQ(Ids(tables.at("listSongIdsDefaultUnlock")), std::vector<std::string>{general.front()});

  const json& byCountry = tables.at("listSongIdsByCountry");
  ASSERT_EQ(byCountry.size(), 2u);
  EXPECT_EQ(Ids(byCountry.at("English")), general);
  const auto vi = Ids(byCountry.at("Vietnamese"));
  ASSERT_EQ(vi.size(), 47u);
  EXPECT_EQ(std::vector<std::string>(vi.begin(), vi.begin() + 22), std::vector<std::string>(general.begin() + 24, general.end()));
  const std::vector<std::string> viIntl(vi.begin() + 22, vi.end()), generalIntl(general.begin(), general.begin() + 24);
  EXPECT_NE(std::vector<std::string>(viIntl.begin(), viIntl.begin() + 24), generalIntl) << "another order";
  std::set<std::string> extra(viIntl.begin(), viIntl.end());
  for (const auto& id : generalIntl) EXPECT_EQ(extra.erase(id), 1u) << id;
  ASSERT_EQ(extra.size(), 1u);
  EXPECT_TRUE(assetIds.count(*extra.begin()));
  EXPECT_FALSE(isVietnamese[*extra.begin()]);
  // Every built-in song is reachable from one of the tables.
  std::set<std::string> listed(vi.begin(), vi.end());
  EXPECT_EQ(listed, assetIds);
}

TEST(SongDataTest, ServerSeedListsEverySongOnce) {
  const json songs = json::parse(ServerSongsJson());
  ASSERT_TRUE(songs.is_array());
  const json lists = json::parse(ServerListsJson());
  EXPECT_EQ(lists.at("version"), kServerListVersion);
  const auto all = Ids(lists.at("all"));
  const std::set<std::string> allSet(all.begin(), all.end());
  EXPECT_EQ(allSet.size(), all.size()) << "no duplicates";
  EXPECT_EQ(all.size(), AllSongs().size());
  EXPECT_GE(ServerOnlySongs().size(), 12u);
  for (const auto& id : Ids(lists.at("new"))) EXPECT_TRUE(allSet.count(id)) << id;
  EXPECT_FALSE(lists.at("new").empty());
  ASSERT_EQ(songs.size(), AllSongs().size());
  for (const json& s : songs) {
    EXPECT_TRUE(allSet.count(s.at("song_id"))) << s.at("song_id");
    EXPECT_EQ(s.at("song_id"), s.at("id"));
    EXPECT_EQ(s.at("song_name"), s.at("songName"));
    EXPECT_EQ(s.at("singer_name"), s.at("singer"));
    EXPECT_TRUE(s.at("has_song_data").get<bool>());
    EXPECT_EQ(s.at("file_id"), s.at("fileId"));
    EXPECT_FALSE(s.at("file_id").get<std::string>().empty());
  }
}

}  // namespace
}  // namespace kelvora::content
