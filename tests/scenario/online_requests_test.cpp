// SPDX-License-Identifier: MIT
// The game's requests against the real backend on SQLite and PostgreSQL: the song list brought up
// to date by version, level data and audio through the signed address, scores and ad logs in
// their tables.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/net/web_request.h"
#include "engine/prefs/player_prefs.h"
#include "online/gsm_service.h"
#include "player/user_local_data.h"
#include "songs/songs_service.h"
#include "support/online_scenario.h"
#include "support/result_assertions.h"

namespace kelvora::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The first seeded song with a level file and an audio file: (song id, file id).
std::pair<std::string, std::string> SongWithLevelAndAudio() {
  for (const auto& song : ReadJson(kSeed / "songs.json")) {
    const std::string id = song.value("song_id", "");
    const std::string fileId = song.value("file_id", id);
    if (fs::exists(kSeed / "levels" / (id + ".json")) && fs::exists(kSeed / "audio" / (fileId + ".mp3")))
      return {id, fileId};
  }
  return {};
}

using OnlineRequests = OnlineScenario;

TEST_P(OnlineRequests, SongListIsBroughtUpToDateByVersion) {
  const Json lists = ReadJson(kSeed / "lists.json");
  const int serverVersion = lists["version"];
  GSM& gsm = Launch();
  ASSERT_TRUE(SignIn());
  ASSERT_EQ((*gsm.userData)["song_data_version"], serverVersion);
  ASSERT_LT(UserLocalData::Instance()->SongDataVersion(), serverVersion);

  GSMService& service = *GSMService::Instance();
  service.checkAndGetListSongsFromServer(*gsm.userData);
  EXPECT_FALSE(service.IsLoginCompleted()) << "the boot waits for the song list";
  ASSERT_TRUE(StepUntil([&] { return service.IsLoginCompleted(); }));
  EXPECT_EQ(UserLocalData::Instance()->SongDataVersion(), serverVersion);
  EXPECT_EQ(SongsService::Instance()->GetListAllSongsFromServer(), lists["all"].get<std::vector<std::string>>());

  // Up to date: the next launch asks for nothing and the boot goes on at once.
  Launch();
  ASSERT_TRUE(SignIn());
  GSMService& again = *GSMService::Instance();
  again.checkAndGetListSongsFromServer(*GSM::Instance()->userData);
  EXPECT_TRUE(again.IsLoginCompleted());
  EXPECT_EQ(GSM::Instance()->client()->pendingRequests(), 0);

  // A stored list damaged on disk (cut short) is not kept for ever: the next sign-in says so
  // and fetches the lists again although the version has not moved.
  const std::string stored = dataDir_ + "/list_all_songs_from_server.dat";
  const auto bytes = engine::ReadFile(stored);
  ASSERT_TRUE(bytes && bytes->size() > 20);
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(stored, bytes->substr(0, bytes->size() / 2))));
  engine::LogCapture log;
  Launch();
  ASSERT_TRUE(SignIn());
  GSMService& mended = *GSMService::Instance();
  mended.checkAndGetListSongsFromServer(*GSM::Instance()->userData);
  EXPECT_FALSE(mended.IsLoginCompleted());
  ASSERT_TRUE(StepUntil([&] { return mended.IsLoginCompleted(); }));
  EXPECT_TRUE(log.Contains("the stored server song list " + stored + " is unreadable"));
  EXPECT_EQ(UserLocalData::Instance()->SongDataVersion(), serverVersion);
  EXPECT_EQ(SongsService::Instance()->GetListAllSongsFromServer(), lists["all"].get<std::vector<std::string>>());
}

TEST_P(OnlineRequests, LevelDataAndAudioDownloadThroughTheSignedAddress) {
  const auto [songId, fileId] = SongWithLevelAndAudio();
  ASSERT_FALSE(songId.empty()) << "the seed has no song with level and audio";
  Launch();
  ASSERT_TRUE(SignIn());
  GSMService& service = *GSMService::Instance();

  std::optional<bool> levelStored;
  service.RQGetNewSongData(songId, [&](bool ok) { levelStored = ok; });
  std::optional<GSData> info;
  service.RQGetSongDownloadableInfo(songId, [&](const GSData& reply) { info = reply; });
  std::optional<bool> unknownLevel;
  service.RQGetNewSongData("no-such-song", [&](bool ok) { unknownLevel = ok; });
  ASSERT_TRUE(StepUntil([&] { return levelStored && info && unknownLevel; }));

  EXPECT_TRUE(*levelStored);
  EXPECT_FALSE(*unknownLevel);
  EXPECT_FALSE(fs::exists(fs::path(dataDir_) / "no-such-song.json"));
  EXPECT_EQ(ReadJson(fs::path(dataDir_) / (songId + ".json")), ReadJson(kSeed / "levels" / (songId + ".json")));

  ASSERT_TRUE(GSResultTrue(*info)) << info->dump();
  const std::string url = (*info)["url"];
  EXPECT_NE(url.find("sig="), std::string::npos);
  auto request = engine::WebRequest::Get(url);
  request->Send();
  ASSERT_TRUE(StepUntil([&] { return request->isDone(); }));
  EXPECT_EQ(request->responseCode(), 200) << url << " " << request->error();
  const auto want = engine::ReadFile((kSeed / "audio" / (fileId + ".mp3")).string());
  ASSERT_TRUE(want);
  EXPECT_EQ(request->data().size(), want->size());
  EXPECT_TRUE(request->data() == *want) << "the downloaded audio differs from the imported file";
  // The address is signed: a changed signature is refused.
  auto forged = engine::WebRequest::Get(url.substr(0, url.size() - 1) + (url.back() == '0' ? "1" : "0"));
  forged->Send();
  ASSERT_TRUE(StepUntil([&] { return forged->isDone(); }));
  EXPECT_EQ(forged->responseCode(), 403);
}

TEST_P(OnlineRequests, ScoresAndAdLogsReachTheirTables) {
  const auto [songId, fileId] = SongWithLevelAndAudio();
  // Not signed in yet: an ad log is neither sent nor kept.
  Launch();
  GSMService::Instance()->LogAds(3, "view");
  ASSERT_TRUE(SignIn());
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Rows("ad_logs"), 0);

  GSMService& service = *GSMService::Instance();
  std::optional<GSData> scoreReply;
  service.SendHighScore(songId, 1234, 2, [&](const std::optional<GSData>& r) { scoreReply = r.value_or(GSData()); });
  service.SendHighScore(songId, 99, 1);  // as the result screen sends it: no callback
  service.LogAds(7, "view");
  service.LogAds(7, "click");
  std::optional<bool> chartOk;
  service.RQGetListSongChart([&](const std::optional<GSData>& chart) { chartOk = chart.has_value(); });
  ASSERT_TRUE(StepUntil([&] { return scoreReply && chartOk; }));
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(GSResultTrue(*scoreReply));
  EXPECT_EQ((*scoreReply)["best_score"], 1234);
  EXPECT_TRUE(*chartOk);
  EXPECT_EQ(Rows("scores"), 2);
  EXPECT_EQ(Rows("ad_logs"), 2);
  // Each score says which system it was played on: this one.
  auto db = server::OpenDatabase(backend_->databaseUrl());
  ASSERT_TRUE(Succeeded(db));
  auto connection = (*db)->Connect();
  ASSERT_TRUE(connection.ok()) << connection.error().message;
  auto& sql = *connection.value();
  ASSERT_TRUE(Succeeded(sql.Prepare("os", "SELECT DISTINCT os FROM scores")));
  auto os = sql.Run("os", {});
  ASSERT_TRUE(os.ok());
  const auto& rows = os.value().rows;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Text(0), "Linux");
}

INSTANTIATE_TEST_SUITE_P(Engines, OnlineRequests, ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres),
                         DbEngineName);

}  // namespace
}  // namespace kelvora::testing
