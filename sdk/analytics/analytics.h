// SPDX-License-Identifier: MIT
// The analytics stand-in: design, resource, progression and ad events, custom
// dimension 01 and the engine's custom and level events, buffered and appended
// as JSON lines to analytics/events.jsonl in the data folder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/result.h"
#include "engine/core/runtime.h"

namespace kelvora::sdk {

enum class ResourceFlow { Source, Sink };
enum class ProgressionStatus { Start, Complete, Fail };
enum class AdAction { Clicked, Show, FailedShow, RewardReceived };
enum class AdType { Video, RewardedVideo, Interstitial, Banner };

// The file's path inside the data folder.
inline constexpr const char* kAnalyticsFile = "analytics/events.jsonl";

// One line per event, e.g.
//   {"time":"2025-01-02T10:11:12.345Z","game_time":12.5,"type":"design","event_id":"UserRevival","value":2}
// "build" and "custom_01" follow on every line once set.
class Analytics {
 public:
  // Buffered lines are written at least this often (unscaled game seconds).
  static constexpr double kFlushInterval = 1.0;
  // Lines kept in memory while the file cannot be written; older ones are dropped.
  static constexpr std::size_t kMaxBuffered = 10000;
  // Longer identifiers and strings are cut to this many bytes (at a UTF-8 boundary).
  static constexpr std::size_t kMaxString = 256;

  // `dataDir` empty: events are kept in memory only (nothing is written).
  Analytics(const engine::TimeState& time, std::string dataDir);
  ~Analytics();
  Analytics(const Analytics&) = delete;
  Analytics& operator=(const Analytics&) = delete;

  // Records the build; also written as a "session_start" event.
  void Initialize(std::string_view build);
  bool isInitialized() const { return !build_.empty(); }

  void AddDesignEvent(std::string_view eventId);
  // A non-finite value is left out (with a warning).
  void AddDesignEvent(std::string_view eventId, double value);
  void AddResourceEvent(ResourceFlow flow, std::string_view currency, double amount, std::string_view itemType,
                        std::string_view itemId);
  void AddProgressionEvent(ProgressionStatus status, std::string_view progression01,
                           std::string_view progression02 = {}, std::string_view progression03 = {},
                           std::optional<int> score = {});
  void AddAdEvent(AdAction action, AdType type, std::string_view sdkName, std::string_view placement);
  // Empty clears it.
  void SetCustomDimension01(std::string_view value);
  const std::string& customDimension01() const { return dimension01_; }

  // The engine's analytics: a named custom event with its parameters (a JSON object).
  void CustomEvent(std::string_view name, const nlohmann::json& parameters = nlohmann::json::object());
  void LevelStart(std::string_view levelName, int levelIndex);
  void LevelComplete(std::string_view levelName, int levelIndex);
  void LevelFail(std::string_view levelName, int levelIndex);

  // Appends the buffered lines now. False when the file could not be written
  // (the lines stay buffered for the next try).
  bool Flush();
  // Flushes once the oldest buffered line is kFlushInterval old; once per frame.
  void Update();

  std::size_t buffered() const { return lines_.size(); }
  // Full path of the file; empty when nothing is written.
  const std::string& path() const { return path_; }

 private:
  void Record(nlohmann::ordered_json event);

  const engine::TimeState& time_;
  std::string folder_;
  std::string path_;
  std::string build_;
  std::string dimension01_;
  std::vector<std::string> lines_;
  double oldestAt_ = 0;
  bool warnedWrite_ = false;
};

}  // namespace kelvora::sdk

namespace kelvora::sdk {

// The last `count` complete lines of a JSON-lines file (oldest first),
// reading backwards from the end so a long file costs only what is printed.
// An empty list when the file does not exist; the reason when it cannot be
// read. `count` is capped at kMaxTailLines.
inline constexpr std::size_t kMaxTailLines = 100000;
engine::Result<std::vector<std::string>> ReadLastLines(const std::string& path, std::size_t count);

}  // namespace kelvora::sdk
