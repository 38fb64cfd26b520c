// SPDX-License-Identifier: MIT
#include "engine/core/debug.h"

#include <algorithm>
#include <cstdio>

namespace engine {
namespace {

struct SinkRegistry {
  std::mutex mutex;
  std::vector<std::shared_ptr<LogSink>> sinks;
};

SinkRegistry& Registry() {
  static SinkRegistry registry;
  return registry;
}

}  // namespace

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "info";
}

void Debug::Log(std::string_view message) { Write(LogLevel::Info, message); }
void Debug::LogWarning(std::string_view message) { Write(LogLevel::Warning, message); }
void Debug::LogError(std::string_view message) { Write(LogLevel::Error, message); }

void Debug::Write(LogLevel level, std::string_view message) {
  auto& r = Registry();
  std::vector<std::shared_ptr<LogSink>> sinks;
  {
    std::lock_guard lock(r.mutex);
    sinks = r.sinks;
  }
  for (auto& s : sinks) s->Write(level, message);
}

void Debug::AddSink(std::shared_ptr<LogSink> sink) {
  auto& r = Registry();
  std::lock_guard lock(r.mutex);
  r.sinks.push_back(std::move(sink));
}

void Debug::RemoveSink(const std::shared_ptr<LogSink>& sink) {
  auto& r = Registry();
  std::lock_guard lock(r.mutex);
  std::erase(r.sinks, sink);
}

void Debug::FlushAll() {
  auto& r = Registry();
  std::vector<std::shared_ptr<LogSink>> sinks;
  {
    std::lock_guard lock(r.mutex);
    sinks = r.sinks;
  }
  for (auto& s : sinks) s->Flush();
}

void StderrSink::Write(LogLevel level, std::string_view line) {
  if (level == LogLevel::Info && !verbose_) return;
  if (level == LogLevel::Info) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  } else {
    const auto name = LogLevelName(level);
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(name.size()), name.data(),
                 static_cast<int>(line.size()), line.data());
  }
}

std::shared_ptr<FileSink> FileSink::Open(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "a");
  if (!f) return nullptr;
  return std::shared_ptr<FileSink>(new FileSink(f));
}

FileSink::~FileSink() { std::fclose(file_); }

void FileSink::Write(LogLevel level, std::string_view line) {
  std::lock_guard lock(mutex_);
  const auto name = LogLevelName(level);
  std::fprintf(file_, "[%.*s] %.*s\n", static_cast<int>(name.size()), name.data(), static_cast<int>(line.size()),
               line.data());
  if (level != LogLevel::Info) std::fflush(file_);
}

void FileSink::Flush() {
  std::lock_guard lock(mutex_);
  std::fflush(file_);
}

class LogCapture::Sink final : public LogSink {
 public:
  void Write(LogLevel level, std::string_view line) override {
    std::lock_guard lock(mutex);
    entries.push_back({level, std::string(line)});
  }
  mutable std::mutex mutex;
  std::vector<LogEntry> entries;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) { Debug::AddSink(sink_); }
LogCapture::~LogCapture() { Debug::RemoveSink(sink_); }

std::vector<LogEntry> LogCapture::Entries() const {
  std::lock_guard lock(sink_->mutex);
  return sink_->entries;
}

int LogCapture::Count(std::string_view text) const {
  std::lock_guard lock(sink_->mutex);
  return static_cast<int>(std::count_if(sink_->entries.begin(), sink_->entries.end(),
                                        [&](const LogEntry& e) { return e.text == text; }));
}

bool LogCapture::Contains(std::string_view fragment) const {
  std::lock_guard lock(sink_->mutex);
  return std::any_of(sink_->entries.begin(), sink_->entries.end(),
                     [&](const LogEntry& e) { return e.text.find(fragment) != std::string::npos; });
}

void LogCapture::Clear() {
  std::lock_guard lock(sink_->mutex);
  sink_->entries.clear();
}

}  // namespace engine
