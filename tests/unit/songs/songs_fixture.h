// SPDX-License-Identifier: MIT
// A headless game with a small content folder of its own (a SongData asset and the default id
// tables) and a fresh data folder, for the catalogue and unlock tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/file_util.h"
#include "engine/prefs/player_prefs.h"
#include "songs/songs_service.h"
#include "support/result_assertions.h"
#include "support/test_host.h"

namespace kelvora::testing {

// Five built-in songs; the last id appears twice, and the catalogue takes the first record.
inline constexpr const char* kFixtureSongData = R"({"listSong":[
  {"songName":"Pocket Thunder","singer":"Ashby Row","id":"ashby-row_pocket-thunder","fileId":"pocket-file",
   "IsOnline":false,"hasSongData":true,"timeStart":0,"timeEnd":0},
  {"songName":"Velvet Highway","singer":"Ashby Row","id":"ashby-row_velvet-highway","fileId":"",
   "IsOnline":true,"hasSongData":false,"timeStart":5.5,"timeEnd":60},
  {"songName":"Chiều Hạ Long","singer":"Diệp Thảo","id":"diep-thao_chieu-ha-long","fileId":"chieu-ha-long"},
  {"songName":"Jukebox Moon","singer":"Brightwater Club","id":"brightwater-club_jukebox-moon"},
  {"songName":"Neon Rain","singer":"Kite Vale","id":"kite-vale_neon-rain"},
  {"songName":"Second copy","singer":"Nobody","id":"kite-vale_neon-rain"}
]})";

inline constexpr const char* kFixtureSongLists = R"({
  "listSongIds":["ashby-row_pocket-thunder","ashby-row_velvet-highway","brightwater-club_jukebox-moon",
                 "diep-thao_chieu-ha-long","kite-vale_neon-rain"],
  "listSongIdsDefaultUnlock":["ashby-row_pocket-thunder"],
  "listSongIdsByCountry":{
    "Vietnamese":["diep-thao_chieu-ha-long","ashby-row_pocket-thunder","ashby-row_velvet-highway"],
    "English":["ashby-row_velvet-highway","ashby-row_pocket-thunder"]}
})";

struct SongsFixtureOptions {
  std::string language = "English";
  const char* songData = kFixtureSongData;  // null: no asset
  const char* songLists = kFixtureSongLists;
};

class SongsHost {
 public:
  explicit SongsHost(const SongsFixtureOptions& o = {}) : root_(MakeTempDir("kelvora-songs")) {
    std::filesystem::create_directories(root_ + "/data");
    std::filesystem::create_directories(root_ + "/content");
    if (o.songData) Put("content/SongData.json", o.songData);
    if (o.songLists) Put("content/SongLists.json", o.songLists);
    engine::HostOptions options;
    options.dataDir = root_ + "/data";
    options.contentDir = root_ + "/content";
    options.language = o.language;
    host_ = std::make_unique<TestHost>(options);
  }
  ~SongsHost() {
    host_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  SongsService& service() { return *SongsService::Instance(); }
  TestHost& host() { return *host_; }
  std::string dataDir() const { return root_ + "/data"; }
  void Put(const std::string& relative, const std::string& text) {
    const std::string path = root_ + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(path, text)));
  }
  std::vector<std::string> CatalogueIds() {
    std::vector<std::string> ids;
    for (const auto& s : *service().listSongsFromData()) ids.push_back(s->id);
    return ids;
  }

 private:
  std::string root_;
  std::unique_ptr<TestHost> host_;
};

}  // namespace kelvora::testing
