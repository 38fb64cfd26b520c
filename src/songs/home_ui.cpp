// SPDX-License-Identifier: MIT
// The home view's list.
#include "songs/home_ui.h"

#include <algorithm>
#include <cmath>

#include "ads/ads_module.h"
#include "ads/other_games_ads.h"
#include "engine/core/debug.h"
#include "engine/core/game_object.h"
#include "online/gsm.h"
#include "songs/song_ui.h"
#include "songs/songs_service.h"

namespace kelvora {

namespace {

std::string StringMember(const engine::json::Json& json, const char* key) {
  auto it = json.find(key);
  return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

CellData::CellData(std::string t, float w, float h) : type(std::move(t)), width(w), height(h) {}

CellData::CellData(std::string t, float w, float h, int i, std::optional<engine::json::Json> json)
    : type(std::move(t)), width(w), height(h) {
  if (json) {
    data = ConvertToSongData(*json);
    jsonData = std::move(json);
  }
  index = i;
}

CellData::CellData(std::string t, std::optional<engine::json::Json> json, int i) : type(std::move(t)) {
  if (json) data = ConvertToSongData(*json);
  jsonData = std::move(json);
  index = i;
}

CellData::CellData(std::string t, float w, float h, int i, std::shared_ptr<Song> song)
    : type(std::move(t)), width(w), height(h), data(std::move(song)), index(i) {}

std::shared_ptr<Song> CellData::ConvertToSongData(const engine::json::Json& json) {
  auto song = std::make_shared<Song>();
  if (!json.is_object()) return song;
  song->id = StringMember(json, "song_id");
  song->songName = StringMember(json, "song_name");
  song->singer = StringMember(json, "singer");
  song->unlock = SongsService::Instance()->isSongUnlock(song->id);
  return song;
}

void HomeUI::Start() {
  BuildRows();
  if (engine::RecyclingList* list = scroller.get()) {
    list->SetDelegate(this);
    list->ReloadData();
    if (engine::RectTransform* content = list->scrollRect().content.get()) {
      engine::Vector3 p = content->localPosition;
      p.z = kContentDepth;
      content->localPosition = p;
    }
  }
}

void HomeUI::BuildRows() {
  SongsService& songs = *SongsService::Instance();
  listComponents.clear();
  listComponents.emplace_back("main_song", 0.0f, 800.0f);
  std::uniform_int_distribution<int> percent(0, 99);
  if (percent(random_) < CustomAdsChance()) {
    if (auto entry = AdsModule::Instance()->getAds()) {
      listComponents.emplace_back("other_game", 0.0f, 250.0f, 0, std::move(entry));
    }
  }

  std::vector<std::string> ids = songs.getListNewSongs();
  std::vector<std::string> picked;
  if (ids.size() > 3) {
    for (int i = 0; i < 3; ++i) {
      std::uniform_int_distribution<std::size_t> pick(0, ids.size() - 1);
      const std::size_t at = pick(random_);
      picked.push_back(ids[at]);
      ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(at));
    }
  } else {
    picked = ids;
  }
  int r = 0;
  for (const std::string& id : picked) {
    std::optional<engine::json::Json> description = songs.getSongInfo(id);
    if (!description) continue;
    ++r;
    (*description)["index"] = r;
    listComponents.emplace_back("new_song", 0.0f, 250.0f, r, std::move(description));
    // The description carries no file id or play window: playing the converted record would
    // fetch the wrong files, so the catalogue's own record stands in when there is one.
    if (auto known = songs.getSongByID(id)) {
      known->unlock = songs.isSongUnlock(id);
      listComponents.back().data = known;
    }
  }

  for (const std::string& id : songs.getListLastSongsUnlock()) {
    if (auto song = songs.getSongByID(id)) {
      ++r;
      listComponents.emplace_back("last_song_unlock", 0.0f, 250.0f, r, song);
    }
  }

  listSongNormal.clear();
  auto draw = [this](std::vector<std::shared_ptr<Song>> candidates) {
    while (static_cast<int>(listSongNormal.size()) < NUMBER_NORMAL_SONG && !candidates.empty()) {
      std::uniform_int_distribution<std::size_t> pick(0, candidates.size() - 1);
      const std::size_t at = pick(random_);
      listSongNormal.push_back(candidates[at]);
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(at));
    }
  };
  draw(songs.getListSongLocked());
  if (static_cast<int>(listSongNormal.size()) < NUMBER_NORMAL_SONG) draw(songs.getListSongUnLocked());
  for (const auto& song : listSongNormal) {
    // The pick reads the stored state: the record's copy may be older.
    song->unlock = songs.isSongUnlock(song->id);
    ++r;
    listComponents.emplace_back("normal_song", 0.0f, 240.0f, r, song);
  }
}

int HomeUI::CustomAdsChance() {
  // Looked up, not created: a home scene opened without the boot scene has no sign-in object.
  const GSM* gsm = engine::FindObjectOfType<GSM>();
  if (!gsm || !gsm->CONFIG || !gsm->CONFIG->is_object()) return kDefaultCustomAdsChance;
  auto it = gsm->CONFIG->find(kCustomAdsChanceKey);
  if (it == gsm->CONFIG->end()) return kDefaultCustomAdsChance;
  if (it->is_number_integer()) return static_cast<int>(std::clamp<std::int64_t>(it->get<std::int64_t>(), -1, 1000));
  if (it->is_number_float() && std::isfinite(it->get<double>())) {
    return static_cast<int>(std::clamp(it->get<double>(), -1.0, 1000.0));
  }
  engine::Debug::LogWarning(std::string("HomeUI: \"") + kCustomAdsChanceKey + "\" is not a number; using " +
                            std::to_string(kDefaultCustomAdsChance));
  return kDefaultCustomAdsChance;
}

void HomeUI::reload() {
  if (engine::RecyclingList* list = scroller.get()) list->RefreshActiveCellViews();
}

int HomeUI::GetNumberOfCells(engine::RecyclingList&) { return static_cast<int>(listComponents.size()); }

float HomeUI::GetCellViewSize(engine::RecyclingList&, int dataIndex) {
  return listComponents.at(static_cast<std::size_t>(dataIndex)).height;
}

engine::RecyclingCell& HomeUI::GetCellView(engine::RecyclingList& list, int dataIndex, int) {
  const CellData& row = listComponents.at(static_cast<std::size_t>(dataIndex));
  SongsService& songs = *SongsService::Instance();
  if (row.type == "main_song") {
    engine::RecyclingCell& cell = list.GetCellView(mainSongTemplate);
    if (auto* ui = dynamic_cast<SongUI*>(&cell)) {
      if (auto song = songs.getSongByID(songs.getLastSongID())) {
        ui->songData(song);
        // The template shows the game's own card; the song's controls appear with a song.
        for (engine::Button* b : {ui->buttonPlay.get(), ui->buttonFavorite.get()}) {
          if (b) b->gameObject().SetActive(true);
        }
      }
    }
    return cell;
  }
  if ((row.type == "new_song" || row.type == "normal_song") && row.data) {
    engine::RecyclingCell& cell = list.GetCellView(row.data->unlock ? songTemplate : songLockTemplate);
    if (auto* ui = dynamic_cast<SongUI*>(&cell)) {
      ui->SetInfo(row.index, row.data);
      if (row.type == "new_song") ui->songState(SongUI::SONG_STATE::New);
    }
    return cell;
  }
  if (row.type == "other_game" && row.jsonData && otherGameTemplate.build) {
    engine::RecyclingCell& cell = list.GetCellView(otherGameTemplate);
    if (auto* ads = dynamic_cast<OtherGamesAds*>(&cell)) ads->setInfo(*row.jsonData);
    return cell;
  }
  if (row.type == "last_song_unlock" && row.data) {
    engine::RecyclingCell& cell = list.GetCellView(songTemplate);
    if (auto* ui = dynamic_cast<SongUI*>(&cell)) {
      ui->SetInfo(row.index, row.data);
      ui->songState(SongUI::SONG_STATE::JustUnlock);
    }
    return cell;
  }
  return list.GetCellView(blankTemplate);
}

}  // namespace kelvora
