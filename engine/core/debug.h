// SPDX-License-Identifier: MIT
// Logging: information, warning and error lines sent to every registered sink
// (stderr, a log file, an in-memory capture for tests). Safe from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

std::string_view LogLevelName(LogLevel level);

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(LogLevel level, std::string_view line) = 0;
  virtual void Flush() {}
};

class Debug {
 public:
  static void Log(std::string_view message);
  static void LogWarning(std::string_view message);
  static void LogError(std::string_view message);
  static void Write(LogLevel level, std::string_view message);

  static void AddSink(std::shared_ptr<LogSink> sink);
  static void RemoveSink(const std::shared_ptr<LogSink>& sink);
  static void FlushAll();
};

// Writes to stderr; information lines only when verbose.
class StderrSink final : public LogSink {
 public:
  explicit StderrSink(bool verbose) : verbose_(verbose) {}
  void Write(LogLevel level, std::string_view line) override;

 private:
  bool verbose_;
};

// Appends every line, with its level, to a file.
class FileSink final : public LogSink {
 public:
  // Returns null when the file cannot be opened for appending.
  static std::shared_ptr<FileSink> Open(const std::string& path);
  ~FileSink() override;
  void Write(LogLevel level, std::string_view line) override;
  void Flush() override;

 private:
  explicit FileSink(std::FILE* file) : file_(file) {}
  std::FILE* file_;
  std::mutex mutex_;
};

struct LogEntry {
  LogLevel level;
  std::string text;
};

// Collects lines while it exists; tests read them back.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogEntry> Entries() const;
  // Number of captured lines equal to `text` (at any level).
  int Count(std::string_view text) const;
  bool Contains(std::string_view fragment) const;
  void Clear();

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace engine
