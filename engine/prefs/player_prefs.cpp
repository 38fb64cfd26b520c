// SPDX-License-Identifier: MIT
#include "engine/prefs/player_prefs.h"

#include <cmath>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/core/debug.h"
#include "engine/core/file_util.h"

namespace engine {

using json = nlohmann::json;

namespace {

// The next save would replace the damaged file: move it aside first, so
// whatever the player had can still be looked at or mended by hand.
std::string SetAsideDamaged(const std::string& path) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string target = path + ".damaged-" + stamp;
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(target, ec); ++n) target = path + ".damaged-" + stamp + "-" + std::to_string(n);
  std::filesystem::rename(path, target, ec);
  if (ec) return "could not keep it aside (" + ec.message() + ")";
  return "kept as " + target;
}

}  // namespace

PrefsStore::PrefsStore(std::string path) : path_(std::move(path)) {
  if (auto text = ReadFile(path_)) {
    if (auto parsed = Parse(*text)) {
      values_ = std::move(*parsed);
      written_ = values_;
    } else {
      Debug::LogWarning("Preferences in " + path_ + " are unreadable (" + parsed.error().message + "); " +
                        SetAsideDamaged(path_) + "; starting empty");
    }
  }
  writer_ = std::thread([this] { WriterLoop(); });
}

PrefsStore::~PrefsStore() {
  OnShutdown();
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  writer_.join();
}

void PrefsStore::OnShutdown() {
  if (dirty_) Save();
  (void)Flush();  // a failed save was logged when it happened
}

void PrefsStore::Record(Change change) {
  // Clearing everything makes the changes before it moot.
  if (change.kind == Change::Kind::Clear) unsaved_.clear();
  unsaved_.push_back(std::move(change));
  dirty_ = true;
}

void PrefsStore::SetInt(const std::string& key, int value) {
  values_[key] = value;
  Record({Change::Kind::Set, key, value});
}
void PrefsStore::SetFloat(const std::string& key, float value) {
  values_[key] = value;
  Record({Change::Kind::Set, key, value});
}
void PrefsStore::SetString(const std::string& key, const std::string& value) {
  values_[key] = value;
  Record({Change::Kind::Set, key, value});
}

void PrefsStore::SetStrings(std::vector<std::pair<std::string, std::string>> entries) {
  unsaved_.reserve(unsaved_.size() + entries.size());
  // Each key goes in just after the one before it: in key order that place is right (a
  // constant-time insert) unless a stored key lies between them.
  auto next = values_.begin();
  for (auto& [key, value] : entries) {
    next = std::next(values_.insert_or_assign(next, key, value));
    Record({Change::Kind::Set, std::move(key), std::move(value)});
  }
}

int PrefsStore::GetInt(const std::string& key, int defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  const int* v = std::get_if<int>(&it->second);
  return v ? *v : defaultValue;
}

float PrefsStore::GetFloat(const std::string& key, float defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  const float* v = std::get_if<float>(&it->second);
  return v ? *v : defaultValue;
}

std::string PrefsStore::GetString(const std::string& key, const std::string& defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  const std::string* v = std::get_if<std::string>(&it->second);
  return v ? *v : defaultValue;
}

bool PrefsStore::HasKey(const std::string& key) const { return values_.contains(key); }

void PrefsStore::DeleteKey(const std::string& key) {
  if (values_.erase(key) > 0) Record({Change::Kind::Erase, key, 0});
}

void PrefsStore::DeleteAll() {
  values_.clear();
  Record({Change::Kind::Clear, "", 0});
}

std::optional<PrefsStore::Type> PrefsStore::TypeOf(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return static_cast<Type>(it->second.index());
}

std::string PrefsStore::Serialise(const std::map<std::string, Value>& values) {
  json root = json::object();
  json& entries = root["values"] = json::object();
  for (const auto& [key, value] : values) {
    if (const int* i = std::get_if<int>(&value)) {
      entries[key] = {{"int", *i}};
    } else if (const float* f = std::get_if<float>(&value)) {
      // JSON has no NaN or infinity; those are kept as text.
      if (std::isfinite(*f)) {
        entries[key] = {{"float", static_cast<double>(*f)}};
      } else {
        entries[key] = {{"float", std::isnan(*f) ? "nan" : (*f > 0 ? "inf" : "-inf")}};
      }
    } else {
      entries[key] = {{"string", std::get<std::string>(value)}};
    }
  }
  root["format"] = "kelvora-prefs";
  root["version"] = 1;
  return root.dump(1) + "\n";
}

Result<std::map<std::string, PrefsStore::Value>> PrefsStore::Parse(const std::string& text) {
  json root = json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return Fail("not a JSON object");
  if (root.value("format", "") != "kelvora-prefs") return Fail("not a preference file");
  auto it = root.find("values");
  if (it == root.end() || !it->is_object()) return Fail("no values");
  std::map<std::string, Value> out;
  for (auto& [key, entry] : it->items()) {
    if (!entry.is_object() || entry.size() != 1) return Fail("bad entry for " + key);
    const auto first = entry.begin();
    const std::string& type = first.key();
    const json& v = first.value();
    if (type == "int" && v.is_number_integer()) {
      out[key] = v.get<int>();
    } else if (type == "float" && v.is_number()) {
      out[key] = static_cast<float>(v.get<double>());
    } else if (type == "float" && v.is_string()) {
      const auto s = v.get<std::string>();
      out[key] = s == "nan" ? NAN : (s == "inf" ? INFINITY : -INFINITY);
    } else if (type == "string" && v.is_string()) {
      out[key] = v.get<std::string>();
    } else {
      return Fail("bad entry for " + key);
    }
  }
  return out;
}

void PrefsStore::Save() {
  dirty_ = false;
  {
    std::lock_guard lock(mutex_);
    if (!saveQueued_) queuedAt_ = std::chrono::steady_clock::now();
    saveQueued_ = true;
    if (queued_.empty()) {
      queued_.swap(unsaved_);
    } else {
      for (auto& change : unsaved_) {
        if (change.kind == Change::Kind::Clear) queued_.clear();
        queued_.push_back(std::move(change));
      }
      unsaved_.clear();
    }
  }
  wake_.notify_all();
}

Status PrefsStore::Flush() {
  std::unique_lock lock(mutex_);
  ++flushWaiters_;
  wake_.notify_all();
  idle_.wait(lock, [&] { return !saveQueued_ && !writing_; });
  --flushWaiters_;
  if (lastError_.empty()) return OkStatus();
  return Fail(lastError_);
}

bool PrefsStore::WaitWritten(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  ++flushWaiters_;
  wake_.notify_all();
  const bool done = idle_.wait_for(lock, limit, [&] { return !saveQueued_ && !writing_; });
  --flushWaiters_;
  return done;
}

void PrefsStore::WriterLoop() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return stop_ || saveQueued_; });
    if (!saveQueued_) return;  // stopping with nothing left to write
    // Let a burst of saves (a catalogue stored song by song) end, so it costs one write.
    wake_.wait_until(lock, queuedAt_ + kCoalesce, [&] { return stop_ || flushWaiters_ > 0; });
    std::vector<Change> changes;
    changes.swap(queued_);
    saveQueued_ = false;
    writing_ = true;
    lock.unlock();
    for (auto& change : changes) {
      switch (change.kind) {
        case Change::Kind::Set:
          written_[std::move(change.key)] = std::move(change.value);
          break;
        case Change::Kind::Erase:
          written_.erase(change.key);
          break;
        case Change::Kind::Clear:
          written_.clear();
          break;
      }
    }
    const Status written = WriteFileAtomically(path_, Serialise(written_));
    if (!written) Debug::LogError("Saving preferences failed: " + written.error().message);
    lock.lock();
    writing_ = false;
    lastError_ = written ? std::string() : written.error().message;
    if (!saveQueued_) idle_.notify_all();
  }
}

PrefsStore& PlayerPrefs::Store() {
  auto* store = Runtime::Get().GetService<PrefsStore>();
  if (!store) {
    Debug::LogError("PlayerPrefs used without a preference store");
    std::abort();
  }
  return *store;
}

}  // namespace engine
