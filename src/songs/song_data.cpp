// SPDX-License-Identifier: MIT
#include "songs/song_data.h"

#include <algorithm>

#include "engine/core/debug.h"
#include "engine/json/field_table.h"
#include "engine/resources/resources.h"

namespace kelvora {
namespace {

struct AssetText {
  std::vector<Song> listSong;
};

engine::json::FieldTable<Song> SongFields() {
  engine::json::FieldTable<Song> t;
  t.Add("songName", &Song::songName)
      .Add("singer", &Song::singer)
      .Add("id", &Song::id)
      .Add("fileId", &Song::fileId)
      .Add("speed_offset", &Song::speed_offset)
      .Add("unlock", &Song::unlock)
      .Add("IsOnline", &Song::IsOnline)
      .Add("hasSongData", &Song::hasSongData)
      .Add("timeStart", &Song::timeStart)
      .Add("timeEnd", &Song::timeEnd)
      .Add("costAds", &Song::costAds)
      .Add("songNameUnicode", &Song::songNameUnicode)
      .Add("singerUnicode", &Song::singerUnicode);
  return t;
}

}  // namespace

void SongData::AddSong(const std::string& name, const std::string& fileName, const std::string& singer,
                       const std::string& id) {
  listSong.push_back(std::make_shared<Song>(id, fileName, name, singer, false, false));
}

engine::Result<std::shared_ptr<SongData>> SongData::FromText(std::string_view text) {
  engine::json::FieldTable<AssetText> table;
  table.Add("listSong", &AssetText::listSong, SongFields());
  AssetText parsed;
  const auto report = table.OverwriteFromText(parsed, text, kMaxTextBytes);
  if (!report) return report.error();
  if (std::find(report->applied.begin(), report->applied.end(), "listSong") == report->applied.end())
    return engine::Fail("no \"listSong\" array of song objects");
  auto data = std::make_shared<SongData>();
  data->listSong.reserve(parsed.listSong.size());
  for (Song& s : parsed.listSong) data->listSong.push_back(std::make_shared<Song>(std::move(s)));
  return data;
}

std::shared_ptr<SongData> SongData::LoadBuiltIn() {
  const std::optional<std::string> text = engine::Resources::LoadText("SongData");
  if (!text) {
    engine::Debug::LogError("Song Data asset \"SongData\" is missing");
    return nullptr;
  }
  auto data = FromText(*text);
  if (!data) {
    engine::Debug::LogError("Song Data asset \"SongData\" is not a song list: " + data.error().message);
    return nullptr;
  }
  return std::move(*data);
}

}  // namespace kelvora
