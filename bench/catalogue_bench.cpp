// SPDX-License-Identifier: MIT
// The song catalogue: assembling 10,000 songs from a server list (against the built-in asset, and
// against stored server descriptions), a 100,000-song server list's catalogue built off the main
// thread and swapped in on it, and an access that finds the cache valid.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/host/host.h"
#include "engine/core/file_util.h"
#include "engine/prefs/player_prefs.h"
#include "songs/songs_service.h"

namespace {

constexpr int kSongs = 10000;

std::string SongId(int i) { return "artist-" + std::to_string(i % 97) + "_song-title-" + std::to_string(i); }

// A headless game whose content holds a SongData asset of `assetSongs` songs with accented names,
// and whose list store holds a server list of kSongs ids.
class CatalogueHost {
 public:
  explicit CatalogueHost(int assetSongs) {
    std::string templ = (std::filesystem::temp_directory_path() / "kelvora-bench-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = templ;
    std::filesystem::create_directories(dir_ + "/data");
    std::filesystem::create_directories(dir_ + "/content");
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < assetSongs; ++i) {
      list.push_back({{"songName", "Chiều Hạ Long " + std::to_string(i)},
                      {"singer", "Diệp Thảo"},
                      {"id", SongId(i)},
                      {"fileId", ""},
                      {"hasSongData", true}});
    }
    Write("content/SongData.json", nlohmann::json{{"listSong", list}}.dump());
    Write("content/SongLists.json",
          R"({"listSongIds":[],"listSongIdsDefaultUnlock":[],"listSongIdsByCountry":{}})");
    engine::HostOptions options;
    options.headless = true;
    options.dataDir = dir_ + "/data";
    options.contentDir = dir_ + "/content";
    options.language = "English";
    auto host = engine::Host::Create(options);
    if (!host) throw std::runtime_error(host.error().message);
    host_ = std::move(*host);
    std::vector<std::string> ids;
    for (int i = 0; i < kSongs; ++i) ids.push_back(SongId(i));
    kelvora::SongsService::Instance()->SetListAllSongsFromServer(ids);
  }
  ~CatalogueHost() {
    host_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  kelvora::SongsService& service() { return *kelvora::SongsService::Instance(); }

 private:
  void Write(const std::string& relative, const std::string& text) {
    if (auto written = engine::WriteFileAtomically(dir_ + "/" + relative, text); !written) {
      throw std::runtime_error(written.error().message);
    }
  }
  std::string dir_;
  std::unique_ptr<engine::Host> host_;
};

void Rebuild(benchmark::State& state, kelvora::SongsService& songs) {
  for (auto _ : state) {
    // The flag the backend sets after storing a new list; the assembly deletes it.
    engine::PlayerPrefs::SetInt("recent_add_new_songs", 1);
    const auto catalogue = songs.listSongsFromData();
    if (catalogue->size() != static_cast<std::size_t>(kSongs)) state.SkipWithError("wrong catalogue size");
    benchmark::DoNotOptimize(catalogue);
  }
  state.SetItemsProcessed(state.iterations() * kSongs);
}

// Every id resolves to a record of the built-in asset (the list store read included).
void BM_CatalogueAssemblyFromAsset(benchmark::State& state) {
  CatalogueHost host(kSongs);
  Rebuild(state, host.service());
}
BENCHMARK(BM_CatalogueAssemblyFromAsset)->Unit(benchmark::kMillisecond);

// Every id resolves through the server's stored description of it.
void BM_CatalogueAssemblyFromDescriptions(benchmark::State& state) {
  CatalogueHost host(0);
  kelvora::SongsService& songs = host.service();
  for (int i = 0; i < kSongs; ++i) {
    engine::PlayerPrefs::SetString(
        "song_info_" + SongId(i),
        nlohmann::json{{"song_id", SongId(i)}, {"song_name", "Phố Đêm " + std::to_string(i)},
                       {"singer_name", "Đoàn Phong"}, {"has_song_data", true}, {"singer", "Đoàn Phong"},
                       {"bpm", 120}, {"duration", 182.5}}
            .dump());
  }
  Rebuild(state, songs);
}
BENCHMARK(BM_CatalogueAssemblyFromDescriptions)->Unit(benchmark::kMillisecond);

// A server list of 100,000 songs with their descriptions, as a song-list reply brings them.
struct LargeServerList {
  static constexpr int kSongs = 100000;
  std::vector<std::string> ids;
  std::vector<std::pair<std::string, std::string>> descriptions;
  LargeServerList() {
    ids.reserve(kSongs);
    descriptions.reserve(kSongs);
    for (int i = 0; i < kSongs; ++i) {
      ids.push_back(SongId(i));
      descriptions.emplace_back(
          SongId(i), nlohmann::json{{"song_id", SongId(i)}, {"song_name", "Phố Đêm " + std::to_string(i)},
                                    {"singer_name", "Đoàn Phong"}, {"has_song_data", true}, {"singer", "Đoàn Phong"},
                                    {"bpm", 120}, {"duration", 182.5}}
                         .dump());
    }
    // Replies list songs in import order, not in key order.
    std::reverse(descriptions.begin(), descriptions.end());
  }
};

// The catalogue of a 100,000-song server list as the worker thread builds it: the descriptions
// made into preference entries in key order, and every song assembled from its description (by
// up to four threads).
void BM_CatalogueOf100kBuiltOffTheMainThread(benchmark::State& state) {
  CatalogueHost host(0);
  const LargeServerList list;
  const std::vector<std::string> builtIn = host.service().BuiltInSongIds();
  for (auto _ : state) {
    // The reply's descriptions are moved into the build; its id list is copied, as there.
    state.PauseTiming();
    auto descriptions = list.descriptions;
    state.ResumeTiming();
    auto entries = kelvora::SongsService::SongInfoEntries(std::move(descriptions));
    auto prepared = kelvora::SongsService::PrepareCatalogue(list.ids, entries, builtIn);
    state.PauseTiming();
    if (prepared.songs.size() != list.ids.size() || !prepared.songs.back()) state.SkipWithError("songs missing");
    benchmark::DoNotOptimize(prepared);
    {
      // Freed outside the timing: in the game the result lives on as the catalogue.
      const auto gone = std::move(prepared);
      const auto alsoGone = std::move(entries);
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * LargeServerList::kSongs);
}
BENCHMARK(BM_CatalogueOf100kBuiltOffTheMainThread)->Unit(benchmark::kMillisecond);

// What the main thread does with that catalogue: it makes it the cached one, each song's lock
// state read from the store (a few unlocked among 100,000).
void BM_CatalogueOf100kSwappedInOnTheMainThread(benchmark::State& state) {
  CatalogueHost host(0);
  kelvora::SongsService& songs = host.service();
  const LargeServerList list;
  for (int i = 0; i < 50; ++i) engine::PlayerPrefs::SetInt("unlock_song_" + SongId(i * 7), 1);
  const auto entries = kelvora::SongsService::SongInfoEntries(list.descriptions);
  const auto prepared = kelvora::SongsService::PrepareCatalogue(list.ids, entries, songs.BuiltInSongIds());
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = prepared;
    state.ResumeTiming();
    songs.InstallPreparedCatalogue(std::move(copy));
    if (songs._listSongsFromData->size() != list.ids.size()) state.SkipWithError("wrong catalogue size");
  }
  state.SetItemsProcessed(state.iterations() * LargeServerList::kSongs);
}
BENCHMARK(BM_CatalogueOf100kSwappedInOnTheMainThread)->Unit(benchmark::kMillisecond);

// The cache is valid: one preference read, no file access.
void BM_CatalogueCachedAccess(benchmark::State& state) {
  CatalogueHost host(kSongs);
  kelvora::SongsService& songs = host.service();
  songs.listSongsFromData();
  for (auto _ : state) benchmark::DoNotOptimize(songs.listSongsFromData());
}
BENCHMARK(BM_CatalogueCachedAccess);

// One preference read alone, the part of a cached access the rule allows.
void BM_CataloguePreferenceRead(benchmark::State& state) {
  CatalogueHost host(0);
  for (auto _ : state) benchmark::DoNotOptimize(engine::PlayerPrefs::GetInt("recent_add_new_songs", 0));
}
BENCHMARK(BM_CataloguePreferenceRead);

}  // namespace

// Looking a song up by id in a 100,000-song catalogue, as the home list's rows, the chart and the
// game scene do: ids spread over the whole catalogue, the last one included.
void BM_SongByIdIn100kCatalogue(benchmark::State& state) {
  CatalogueHost host(0);
  kelvora::SongsService& songs = host.service();
  const LargeServerList list;
  const auto entries = kelvora::SongsService::SongInfoEntries(list.descriptions);
  songs.InstallPreparedCatalogue(kelvora::SongsService::PrepareCatalogue(list.ids, entries, songs.BuiltInSongIds()));
  std::vector<std::string> wanted;
  for (int i = 0; i < 100; ++i) wanted.push_back(list.ids[static_cast<std::size_t>(i) * (list.ids.size() - 1) / 99]);
  std::size_t k = 0;
  for (auto _ : state) {
    const auto song = songs.getSongByID(wanted[k]);
    if (!song || song->id != wanted[k]) state.SkipWithError("song not found");
    k = (k + 1) % wanted.size();
  }
}
BENCHMARK(BM_SongByIdIn100kCatalogue);
