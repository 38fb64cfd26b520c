// SPDX-License-Identifier: MIT
// PlayerPrefs: the typed key-value preference store, one file in the data
// folder. A value read with the wrong type reads as the default. Save() hands
// the changes made since the last one to a writer thread, which keeps its own
// copy of the store and replaces the file atomically; saves that come in a
// burst are written together, so a save never stalls a frame, a crash keeps a
// whole store, and the newest saved state is on disk within kCoalesce plus one
// write (and always after Flush or at shutdown).
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/result.h"
#include "engine/core/runtime.h"

namespace engine {

class PrefsStore final : public RuntimeService {
 public:
  using Value = std::variant<int, float, std::string>;
  enum class Type { Int, Float, String };

  // Loads `path`; an unreadable or damaged file is logged and reads as empty.
  explicit PrefsStore(std::string path);
  ~PrefsStore() override;

  void SetInt(const std::string& key, int value);
  void SetFloat(const std::string& key, float value);
  void SetString(const std::string& key, const std::string& value);
  // SetString of each (key, text); a large batch is much cheaper with its keys in order.
  void SetStrings(std::vector<std::pair<std::string, std::string>> entries);
  int GetInt(const std::string& key, int defaultValue = 0) const;
  float GetFloat(const std::string& key, float defaultValue = 0.0f) const;
  std::string GetString(const std::string& key, const std::string& defaultValue = "") const;
  bool HasKey(const std::string& key) const;
  void DeleteKey(const std::string& key);
  void DeleteAll();
  std::optional<Type> TypeOf(const std::string& key) const;
  const std::map<std::string, Value>& values() const { return values_; }

  // How long the writer lets a burst of saves gather before it writes them.
  static constexpr std::chrono::milliseconds kCoalesce{100};

  // Queues the changes since the last save for writing; returns at once. Costs the size of
  // those changes, not of the store.
  void Save();
  // Waits until every queued save is on disk; fails with the last write's error.
  Status Flush();
  // From any thread: like Flush for saves already queued, but gives up after `limit`. True
  // when they are all on disk.
  bool WaitWritten(std::chrono::milliseconds limit);
  const std::string& path() const { return path_; }

  // The file's text for a set of values, and back (failing when unreadable).
  static std::string Serialise(const std::map<std::string, Value>& values);
  static Result<std::map<std::string, Value>> Parse(const std::string& text);

  void OnShutdown() override;

 private:
  // One change of the main thread's values, replayed on the writer's copy.
  struct Change {
    enum class Kind { Set, Erase, Clear } kind;
    std::string key;
    Value value;
  };
  void Record(Change change);
  void WriterLoop();

  std::string path_;
  std::map<std::string, Value> values_;  // main thread only
  std::vector<Change> unsaved_;          // main thread only: changes since the last Save
  bool dirty_ = false;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::vector<Change> queued_;  // saved, not yet taken by the writer
  bool saveQueued_ = false;
  std::chrono::steady_clock::time_point queuedAt_;
  int flushWaiters_ = 0;
  bool writing_ = false;
  bool stop_ = false;
  std::string lastError_;
  std::map<std::string, Value> written_;  // writer thread only: the store as the file will hold it
  std::thread writer_;
};

// The preference store of the running game.
class PlayerPrefs {
 public:
  static void SetInt(const std::string& key, int value) { Store().SetInt(key, value); }
  static void SetFloat(const std::string& key, float value) { Store().SetFloat(key, value); }
  static void SetString(const std::string& key, const std::string& value) { Store().SetString(key, value); }
  static int GetInt(const std::string& key, int defaultValue = 0) { return Store().GetInt(key, defaultValue); }
  static float GetFloat(const std::string& key, float defaultValue = 0.0f) {
    return Store().GetFloat(key, defaultValue);
  }
  static std::string GetString(const std::string& key, const std::string& defaultValue = "") {
    return Store().GetString(key, defaultValue);
  }
  static bool HasKey(const std::string& key) { return Store().HasKey(key); }
  static void DeleteKey(const std::string& key) { Store().DeleteKey(key); }
  static void DeleteAll() { Store().DeleteAll(); }
  static void Save() { Store().Save(); }

  static PrefsStore& Store();
};

}  // namespace engine
