// SPDX-License-Identifier: MIT
// The analytics stand-in: events become JSON lines, appended to the file in
// batches so a crash loses at most the last second.
#include "sdk/analytics/analytics.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fmt/format.h>

#include "engine/core/debug.h"
#include "engine/core/file_util.h"

namespace kelvora::sdk {
namespace {

std::string Cut(std::string_view s) {
  if (s.size() <= Analytics::kMaxString) return std::string(s);
  std::size_t n = Analytics::kMaxString;
  // Back up over continuation bytes so no character is split.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xc0) == 0x80) --n;
  return std::string(s.substr(0, n));
}

std::string NowUtc() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

const char* FlowName(ResourceFlow f) { return f == ResourceFlow::Source ? "source" : "sink"; }

const char* StatusName(ProgressionStatus s) {
  switch (s) {
    case ProgressionStatus::Start: return "start";
    case ProgressionStatus::Complete: return "complete";
    case ProgressionStatus::Fail: return "fail";
  }
  return "fail";
}

const char* ActionName(AdAction a) {
  switch (a) {
    case AdAction::Clicked: return "clicked";
    case AdAction::Show: return "show";
    case AdAction::FailedShow: return "failed_show";
    case AdAction::RewardReceived: return "reward_received";
  }
  return "show";
}

const char* AdTypeName(AdType t) {
  switch (t) {
    case AdType::Video: return "video";
    case AdType::RewardedVideo: return "rewarded_video";
    case AdType::Interstitial: return "interstitial";
    case AdType::Banner: return "banner";
  }
  return "video";
}

// Writes all of `bytes` with O_APPEND; the number written before any error.
std::size_t AppendAll(const std::string& path, std::string_view bytes, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = std::strerror(errno);
    return 0;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = std::strerror(errno);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && error->empty() && done == bytes.size()) *error = std::strerror(errno);
  return done;
}

}  // namespace

Analytics::Analytics(const engine::TimeState& time, std::string dataDir) : time_(time) {
  if (!dataDir.empty()) {
    folder_ = dataDir + "/analytics";
    path_ = dataDir + "/" + kAnalyticsFile;
  }
}

Analytics::~Analytics() { Flush(); }

void Analytics::Initialize(std::string_view build) {
  build_ = Cut(build);
  Record({{"type", "session_start"}});
}

void Analytics::Record(nlohmann::ordered_json event) {
  nlohmann::ordered_json line;
  line["time"] = NowUtc();
  line["game_time"] = std::round(time_.unscaledTime * 1000) / 1000;
  for (auto& [k, v] : event.items()) line[k] = std::move(v);
  if (!build_.empty()) line["build"] = build_;
  if (!dimension01_.empty()) line["custom_01"] = dimension01_;
  if (lines_.empty()) oldestAt_ = time_.unscaledTime;
  if (lines_.size() >= kMaxBuffered) {
    lines_.erase(lines_.begin());
    engine::Debug::LogWarning("Analytics: buffer full; the oldest unwritten event was dropped");
  }
  // Invalid UTF-8 from the caller becomes U+FFFD rather than an exception.
  lines_.push_back(line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void Analytics::AddDesignEvent(std::string_view eventId) { Record({{"type", "design"}, {"event_id", Cut(eventId)}}); }

void Analytics::AddDesignEvent(std::string_view eventId, double value) {
  nlohmann::ordered_json e{{"type", "design"}, {"event_id", Cut(eventId)}};
  if (std::isfinite(value)) {
    e["value"] = value;
  } else {
    engine::Debug::LogWarning("Analytics: design event " + Cut(eventId) + " has no finite value; sent without");
  }
  Record(std::move(e));
}

void Analytics::AddResourceEvent(ResourceFlow flow, std::string_view currency, double amount,
                                 std::string_view itemType, std::string_view itemId) {
  nlohmann::ordered_json e{{"type", "resource"}, {"flow", FlowName(flow)}, {"currency", Cut(currency)}};
  if (std::isfinite(amount)) {
    e["amount"] = amount;
  } else {
    engine::Debug::LogWarning("Analytics: resource event without a finite amount");
  }
  e["item_type"] = Cut(itemType);
  e["item_id"] = Cut(itemId);
  Record(std::move(e));
}

void Analytics::AddProgressionEvent(ProgressionStatus status, std::string_view progression01,
                                    std::string_view progression02, std::string_view progression03,
                                    std::optional<int> score) {
  nlohmann::ordered_json e{{"type", "progression"}, {"status", StatusName(status)},
                           {"progression01", Cut(progression01)}};
  if (!progression02.empty()) e["progression02"] = Cut(progression02);
  if (!progression03.empty()) e["progression03"] = Cut(progression03);
  if (score) e["score"] = *score;
  Record(std::move(e));
}

void Analytics::AddAdEvent(AdAction action, AdType type, std::string_view sdkName, std::string_view placement) {
  Record({{"type", "ad"},
          {"action", ActionName(action)},
          {"ad_type", AdTypeName(type)},
          {"ad_sdk_name", Cut(sdkName)},
          {"ad_placement", Cut(placement)}});
}

void Analytics::SetCustomDimension01(std::string_view value) {
  dimension01_ = Cut(value);
  Record({{"type", "custom_dimension"}, {"dimension", "01"}, {"value", dimension01_}});
}

void Analytics::CustomEvent(std::string_view name, const nlohmann::json& parameters) {
  nlohmann::ordered_json e{{"type", "custom"}, {"name", Cut(name)}};
  if (parameters.is_object()) {
    e["parameters"] = nlohmann::ordered_json::parse(parameters.dump(-1, ' ', false,
                                                                    nlohmann::json::error_handler_t::replace));
  } else {
    engine::Debug::LogWarning("Analytics: parameters of custom event " + Cut(name) + " are not an object; dropped");
    e["parameters"] = nlohmann::ordered_json::object();
  }
  Record(std::move(e));
}

void Analytics::LevelStart(std::string_view levelName, int levelIndex) {
  Record({{"type", "level"}, {"status", "start"}, {"level_name", Cut(levelName)}, {"level_index", levelIndex}});
}
void Analytics::LevelComplete(std::string_view levelName, int levelIndex) {
  Record({{"type", "level"}, {"status", "complete"}, {"level_name", Cut(levelName)}, {"level_index", levelIndex}});
}
void Analytics::LevelFail(std::string_view levelName, int levelIndex) {
  Record({{"type", "level"}, {"status", "fail"}, {"level_name", Cut(levelName)}, {"level_index", levelIndex}});
}

bool Analytics::Flush() {
  if (lines_.empty() || path_.empty()) return true;
  if (auto made = engine::MakeDirectories(folder_); !made) {
    if (!warnedWrite_) engine::Debug::LogWarning("Analytics: cannot create " + folder_ + ": " + made.error().message);
    warnedWrite_ = true;
    return false;
  }
  std::string bytes;
  for (const auto& l : lines_) {
    bytes += l;
    bytes += '\n';
  }
  std::string why;
  const std::size_t written = AppendAll(path_, bytes, &why);
  // Drop every line that reached the file whole; a cut one is finished with
  // a newline so it cannot merge with the next (readers skip it as unparseable).
  std::size_t pos = 0, whole = 0;
  for (const auto& l : lines_) {
    if (pos + l.size() + 1 > written) break;
    pos += l.size() + 1;
    ++whole;
  }
  if (written > pos) {
    std::string ignored;
    AppendAll(path_, "\n", &ignored);
    ++whole;  // a partly written line is not written again
  }
  lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(whole));
  if (!why.empty()) {
    if (!warnedWrite_) engine::Debug::LogWarning("Analytics: cannot write " + path_ + ": " + why);
    warnedWrite_ = true;
    oldestAt_ = time_.unscaledTime;  // try again in a second
    return false;
  }
  warnedWrite_ = false;
  return true;
}

void Analytics::Update() {
  if (!lines_.empty() && time_.unscaledTime - oldestAt_ + 1e-9 >= kFlushInterval) Flush();
}

}  // namespace kelvora::sdk

namespace kelvora::sdk {

engine::Result<std::vector<std::string>> ReadLastLines(const std::string& path, std::size_t count) {
  count = std::min(count, kMaxTailLines);
  std::vector<std::string> out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return out;
    return engine::Fail(std::strerror(errno));
  }
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0) {
    engine::Failure failure = engine::Fail(std::strerror(errno));
    ::close(fd);
    return failure;
  }
  // Read blocks from the end until count + 1 newlines are in hand (the extra
  // one bounds the first wanted line) or the start is reached.
  std::string tail;
  off_t pos = size;
  constexpr off_t kBlock = 64 * 1024;
  auto newlines = [&] { return static_cast<std::size_t>(std::count(tail.begin(), tail.end(), '\n')); };
  while (pos > 0 && newlines() <= count) {
    const off_t n = std::min(kBlock, pos);
    pos -= n;
    std::string block(static_cast<std::size_t>(n), '\0');
    off_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd, block.data() + got, static_cast<std::size_t>(n - got), pos + got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        engine::Failure failure = engine::Fail(r < 0 ? std::strerror(errno) : "the file shrank while it was read");
        ::close(fd);
        return failure;
      }
      got += r;
    }
    tail.insert(0, block);
  }
  ::close(fd);
  // A last line without its newline is still being written: leave it out.
  std::size_t end = tail.rfind('\n');
  if (end == std::string::npos) return out;
  while (out.size() < count) {
    const std::size_t start = end == 0 ? std::string::npos : tail.rfind('\n', end - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    if (start == std::string::npos && pos > 0) break;  // not reached: more lines than read
    if (end > from) out.push_back(tail.substr(from, end - from));
    if (start == std::string::npos) break;
    end = start;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace kelvora::sdk
