// SPDX-License-Identifier: MIT
// The content build: one work item per song (plan, level, render, encode) spread over threads;
// each item writes only its own files, so the output does not depend on scheduling.
#include "synth/content_builder.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "engine/core/file_util.h"
#include "synth/catalogue.h"
#include "synth/level_author.h"
#include "synth/song_plan.h"
#include "synth/synth.h"

namespace kelvora::content {
namespace {

using Json = nlohmann::ordered_json;

// Builds the JSON tables from the catalogue, then produces the levels, audio, effects and singer
// pictures on a pool of threads. SongRecord supplies the fields shared by the asset and the
// backend's descriptions. BuildContent writes the tables first on the calling thread, fills a job
// list, and lets each worker claim jobs through an atomic counter. Results and the first error
// gather in locals guarded by one mutex, and are read without it only after the threads are
// joined.
Json SongRecord(const SongRecipe& s, const PlayWindow& w) {
  Json j;
  j["songName"] = s.songName;
  j["singer"] = s.singer;
  j["id"] = s.id;
  j["fileId"] = s.fileIdIsId ? "" : s.fileId;
  j["speed_offset"] = 0.0;
  j["unlock"] = false;
  // Packaged songs play without a download or a level check.
  j["IsOnline"] = s.Has(kPackaged);
  j["hasSongData"] = !s.Has(kPackaged);
  j["timeStart"] = w.timeStart;
  j["timeEnd"] = w.timeEnd;
  j["costAds"] = 0;
  // Holds the accent-free spelling: "Bến Đợi" is stored as "Ben Doi".
  j["songNameUnicode"] = FoldAccents(s.songName);
  j["singerUnicode"] = FoldAccents(s.singer);
  return j;
}

// The ordered JSON type keeps members in insertion order, so the order of the assignments in the
// callers is the order in the file.
std::string Dump(const Json& j) { return j.dump(2) + "\n"; }

// Returns an empty string on success, otherwise a message naming the path. Missing parent folders
// are created first, so rel may contain subfolders.
std::string Write(const std::string& outDir, const std::string& rel, const std::string& bytes,
                  std::vector<std::string>* written) {
  const std::string path = outDir + "/" + rel;
  const std::string folder = path.substr(0, path.rfind('/'));
  if (auto made = engine::MakeDirectories(folder); !made) return "cannot create " + folder + ": " + made.error().message;
  if (auto saved = engine::WriteFileAtomically(path, bytes); !saved) {
    return "cannot write " + path + ": " + saved.error().message;
  }
  // Recorded only after the save succeeded, so the report never lists a file that failed.
  if (written) written->push_back(rel);
  return {};
}

}  // namespace

// Plans each built-in song just to find its play window; no audio is rendered here.
std::string SongDataJson() {
  Json list = Json::array();
  for (const SongRecipe* s : BuiltInSongs()) list.push_back(SongRecord(*s, PlayWindowOf(PlanSong(*s))));
  Json j;
  j["listSong"] = list;
  return Dump(j);
}

std::string SongListsJson() {
  const DefaultTables t = BuildDefaultTables();
  Json j;
  j["listSongIds"] = t.listSongIds;
  j["listSongIdsDefaultUnlock"] = t.listSongIdsDefaultUnlock;
  j["listSongIdsByCountry"] = Json::object();
  j["listSongIdsByCountry"]["Vietnamese"] = t.vietnamese;
  j["listSongIdsByCountry"]["English"] = t.english;
  return Dump(j);
}

std::string ServerSongsJson() {
  Json list = Json::array();
  for (const SongRecipe& s : AllSongs()) {
    const SongPlan plan = PlanSong(s);
    const PlayWindow w = PlayWindowOf(plan);
    // Starts from the asset's record and overwrites some members below. Assigning to an existing
    // key keeps its position, so only new keys are added at the end.
    Json j = SongRecord(s, w);
    // Songs from the server are downloaded, so none counts as already available.
    j["fileId"] = s.fileId;
    j["IsOnline"] = false;
    j["hasSongData"] = true;
    // The members the game reads from a stored description.
    j["song_id"] = s.id;
    j["file_id"] = s.fileId;
    j["song_name"] = s.songName;
    j["singer_name"] = s.singer;
    j["has_song_data"] = true;
    j["built_in"] = !s.Has(kServerOnly);
    j["is_new"] = s.Has(kNew);
    j["style"] = StyleName(s.style);
    j["bpm"] = s.bpm;
    j["duration"] = RoundTime(plan.length);
    list.push_back(j);
  }
  return Dump(list);
}

std::string ServerListsJson() {
  const DefaultTables t = BuildDefaultTables();
  Json all = Json::array(), fresh = Json::array();
  // New songs lead the server's list, then the general table, then the rest.
  std::set<std::string> seen;
  // The first push of an id fixes its place and later ones are ignored. That leaves the 5 new
  // songs, the 46 of the general table, the one extra from the Vietnamese table, and the 10 other
  // server-only songs.
  auto push = [&](const std::string& id) {
    if (seen.insert(id).second) all.push_back(id);
  };
  for (const SongRecipe& s : AllSongs())
    if (s.Has(kNew)) {
      push(s.id);
      fresh.push_back(s.id);
    }
  for (const auto& id : t.listSongIds) push(id);
  for (const auto& id : t.vietnamese) push(id);
  for (const SongRecipe& s : AllSongs()) push(s.id);
  Json j;
  j["version"] = kServerListVersion;
  j["all"] = all;
  j["new"] = fresh;
  return Dump(j);
}

// A failed job does not stop the others: the first error is kept and returned after all threads
// finish, and the report is filled in either case. With options.only set, the tables are still
// written but effects and pictures are skipped.
std::string BuildContent(const BuildOptions& options, BuildReport* report) {
  if (options.outDir.empty()) return "no output folder";
  const std::vector<SongRecipe>& songs = AllSongs();
  std::vector<const SongRecipe*> work;
  for (const SongRecipe& s : songs)
    if (options.only.empty() || s.id == options.only) work.push_back(&s);
  if (work.empty()) return "unknown song id: " + options.only;

  // Guards written, firstError and audioSeconds, which the workers share.
  std::mutex mu;
  std::vector<std::string> written;
  std::string firstError;
  double audioSeconds = 0;
  auto fail = [&](const std::string& e) {
    std::lock_guard lock(mu);
    if (firstError.empty()) firstError = e;
  };
  // Writes the file without holding the lock, so threads do not wait on each other's disk work.
  auto put = [&](const std::string& rel, const std::string& bytes) {
    std::vector<std::string> w;
    const std::string e = Write(options.outDir, rel, bytes, &w);
    // fail takes the same non-recursive mutex, so this must come before the lock below or the
    // thread would deadlock.
    if (!e.empty()) return fail(e);
    std::lock_guard lock(mu);
    written.insert(written.end(), w.begin(), w.end());
  };

  // Tables and small files first, on this thread.
  put(kSongDataFile, SongDataJson());
  put(kSongListsFile, SongListsJson());
  put(std::string(kServerSeedDir) + "/songs.json", ServerSongsJson());
  put(std::string(kServerSeedDir) + "/lists.json", ServerListsJson());

  // Jobs: songs (longest first, for balance), then effects and pictures.
  struct Job {
    // Exactly one of the three members is set per job; the worker tests effect, then avatarOf, and
    // treats what is left as a song.
    const SongRecipe* song = nullptr;
    const char* effect = nullptr;
    std::string avatarOf;
  };
  std::vector<Job> jobs;
  std::vector<const SongRecipe*> bySize = work;
  // The comparison plans both songs anew each time, so it relies on PlanSong giving the same
  // length for the same recipe. Ties keep catalogue order.
  std::stable_sort(bySize.begin(), bySize.end(), [](const SongRecipe* a, const SongRecipe* b) {
    return PlanSong(*a).length > PlanSong(*b).length;
  });
  for (const SongRecipe* s : bySize) jobs.push_back({s, nullptr, {}});
  if (options.only.empty()) {
    for (const char* e : {"se_bt", "se_bt_ok", "se_bt_cancel", "NewSongUnlock"}) jobs.push_back({nullptr, e, {}});
    std::set<std::string> artists;
    // The part of the id before the underscore names the singer, and the set keeps one entry for a
    // singer with several songs.
    for (const SongRecipe& s : songs) artists.insert(s.id.substr(0, s.id.find('_')));
    for (const auto& a : artists) jobs.push_back({nullptr, nullptr, a});
  }

  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    // fetch_add gives each index to one thread only. The job list is not changed once the threads
    // start, so it can be read without the lock.
    for (std::size_t k; (k = next.fetch_add(1)) < jobs.size();) {
      const Job& job = jobs[k];
      if (job.effect) {
        put(std::string("Audio/") + job.effect + ".wav", EncodeWav(RenderEffect(job.effect), 44100));
        continue;
      }
      if (!job.avatarOf.empty()) {
        constexpr int kSize = 256;
        put("SingerIcon/" + job.avatarOf + ".png", EncodePng(RenderAvatar(job.avatarOf, kSize), kSize, kSize));
        continue;
      }
      const SongRecipe& s = *job.song;
      const SongPlan plan = PlanSong(s);
      const std::string level = LevelToJson(AuthorLevel(plan), s.Has(kShortKeys));
      // The built-in copy is named by file id and the backend's copy by song id, so the two names
      // differ for the kv-numbered songs.
      if (!s.Has(kServerOnly)) put("Level/" + s.fileId + ".json", level);
      put(std::string(kServerSeedDir) + "/levels/" + s.id + ".json", level);
      const RenderedSong pcm = RenderSong(plan);
      std::string error;
      const auto mp3 = EncodeMp3(pcm.left, pcm.right, pcm.sampleRate, options.mp3, &error);
      if (!mp3) {
        fail(s.id + ": " + error);
        continue;
      }
      put(std::string(kServerSeedDir) + "/audio/" + s.fileId + ".mp3", *mp3);
      if (s.Has(kPackaged)) put("assets/MusicData/" + s.fileId + ".mp3", *mp3);
      // Taken only after the last put, which locks the same mutex itself.
      std::lock_guard lock(mu);
      audioSeconds += pcm.seconds();
    }
  };
  // Zero or a negative request means the machine's core count. That call may return 0 when the
  // count is unknown, and the clamp then gives one thread.
  int threads = options.threads > 0 ? options.threads : static_cast<int>(std::thread::hardware_concurrency());
  threads = std::clamp(threads, 1, 64);
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) pool.emplace_back(worker);
  for (auto& t : pool) t.join();

  if (report) {
    // Threads finish in varying order, so sorting is what makes the list the same from run to run.
    std::sort(written.begin(), written.end());
    report->files = written;
    report->songsRendered = static_cast<int>(work.size());
    report->audioSeconds = audioSeconds;
  }
  return firstError;
}

}  // namespace kelvora::content
