// SPDX-License-Identifier: MIT
// Access-log formatting and the background line writer.
#include "server/access_log.h"
#include "server/json_args.h"

#include <cerrno>
#include <charconv>
#include <cstring>

namespace kelvora::server {

namespace {

void AppendInt(std::string& out, std::int64_t v) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, end);
}

}  // namespace

std::string FormatAccessLine(const AccessLine& line) {
  std::string out;
  out.reserve(160 + line.path.size() + line.player.size());
  out.append("access {\"remote\":");
  AppendJsonString(out, line.remote);
  out.append(",\"method\":");
  AppendJsonString(out, line.method);
  out.append(",\"path\":");
  AppendJsonString(out, line.path);
  out.append(",\"status\":");
  AppendInt(out, line.status);
  out.append(",\"bytes_in\":");
  AppendInt(out, static_cast<std::int64_t>(line.bytesIn));
  out.append(",\"bytes_out\":");
  AppendInt(out, static_cast<std::int64_t>(line.bytesOut));
  out.append(",\"us\":");
  AppendInt(out, line.micros);
  if (!line.operation.empty()) {
    out.append(",\"op\":");
    AppendJsonString(out, line.operation);
  }
  if (!line.player.empty()) {
    out.append(",\"player\":");
    AppendJsonString(out, line.player);
  }
  out.push_back('}');
  return out;
}

LineWriter::LineWriter(std::FILE* out, std::size_t maxPendingBytes)
    : out_(out), maxPending_(maxPendingBytes), thread_([this] { Run(); }) {}

engine::Result<std::unique_ptr<LineWriter>> LineWriter::OpenFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "ae");
  if (!file) return engine::Fail("cannot open " + path + " for appending: " + std::strerror(errno));
  auto writer = std::make_unique<LineWriter>(file);
  std::lock_guard lock(writer->mutex_);
  writer->path_ = path;
  return writer;
}

LineWriter::~LineWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  if (!path_.empty()) std::fclose(out_);
}

bool LineWriter::Reopen() {
  std::unique_lock lock(mutex_);
  if (path_.empty()) return true;
  reopen_ = true;
  const std::uint64_t target = reopens_ + 1;
  wake_.notify_one();
  written_.wait(lock, [&] { return reopens_ >= target; });
  return reopened_;
}

void LineWriter::Write(std::string_view line) {
  bool wasEmpty;
  {
    std::lock_guard lock(mutex_);
    ++appended_;
    if (pending_.size() + line.size() + 1 > maxPending_) {
      ++dropped_;
      return;
    }
    wasEmpty = pending_.empty();
    pending_.append(line).push_back('\n');
  }
  if (wasEmpty) wake_.notify_one();
}

void LineWriter::Flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = appended_;
  wake_.notify_one();
  written_.wait(lock, [&] { return done_ >= target; });
}

void LineWriter::Run() {
  std::string batch;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || reopen_ || !pending_.empty() || done_ < appended_; });
    const bool stop = stopping_;
    const bool reopen = reopen_;
    reopen_ = false;
    batch.swap(pending_);
    const std::uint64_t upTo = appended_;
    const std::uint64_t dropped = dropped_;
    dropped_ = 0;
    lock.unlock();
    if (!batch.empty()) std::fwrite(batch.data(), 1, batch.size(), out_);
    if (dropped > 0) std::fprintf(out_, "access log: %llu lines dropped\n", static_cast<unsigned long long>(dropped));
    std::fflush(out_);
    batch.clear();
    // Lines taken before the request went to the old file; the rest go to the new one.
    bool opened = false;
    if (reopen) {
      if (std::FILE* fresh = std::fopen(path_.c_str(), "ae")) {
        std::fclose(out_);
        out_ = fresh;
        opened = true;
      }
    }
    lock.lock();
    if (reopen) {
      reopened_ = opened;
      ++reopens_;
    }
    done_ = upTo;
    written_.notify_all();
    if (stop && pending_.empty()) return;
  }
}

}  // namespace kelvora::server
