// SPDX-License-Identifier: MIT
// Access-log lines: one JSON object per request, formatted without building a JSON tree, and a
// writer that hands lines to its own thread so a slow log never holds a request.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "engine/core/result.h"

namespace kelvora::server {

struct AccessLine {
  std::string_view remote;
  std::string_view method;
  std::string_view path;  // without the query
  int status = 0;
  std::size_t bytesIn = 0;
  std::size_t bytesOut = 0;
  std::int64_t micros = 0;
  std::string_view operation;  // left out when empty
  std::string_view player;     // left out when empty
};

// "access {…}" with every text JSON-escaped (bytes that are not UTF-8 become U+FFFD).
std::string FormatAccessLine(const AccessLine& line);

// Lines are appended under a short lock and written, with a newline each, by a background
// thread that flushes whenever it has written what was waiting. Past `maxPendingBytes` waiting,
// lines are dropped and counted, and the count is written as a line of its own.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* out, std::size_t maxPendingBytes = 8u << 20);
  // Appends to the file at `path`, which Reopen opens again; or says why it cannot be opened.
  static engine::Result<std::unique_ptr<LineWriter>> OpenFile(const std::string& path);
  ~LineWriter();  // writes what is waiting, then stops
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  void Write(std::string_view line);
  // Returns once everything appended before the call is written and flushed.
  void Flush();
  // For log rotation (SIGHUP): lines appended from now on go to a newly opened file of the same
  // path. Returns once it is open; false (still writing to the old file) when it cannot be.
  bool Reopen();

 private:
  void Run();

  std::FILE* out_;
  std::string path_;  // empty: `out_` is not ours to reopen or close
  bool reopen_ = false;
  bool reopened_ = false;
  std::uint64_t reopens_ = 0;
  std::size_t maxPending_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable written_;
  std::string pending_;
  std::uint64_t appended_ = 0;  // lines taken (or dropped) so far
  std::uint64_t done_ = 0;      // of those, lines written and flushed
  std::uint64_t dropped_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kelvora::server
