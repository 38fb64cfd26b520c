// SPDX-License-Identifier: MIT
// Access-log lines stay valid JSON whatever a client puts in its path, and the background writer
// loses no line it took, keeps each thread's order, and counts what it had to drop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/access_log.h"

namespace kelvora::server {
namespace {

using Json = nlohmann::json;

TEST(AccessLog, LinesAreJsonWithHostileTextEscaped) {
  struct Case {
    const char* name;
    std::string path;
    std::string expected;  // as JSON reads it back
  };
  const Case cases[] = {
      {"plain", "/v1/event", "/v1/event"},
      {"quote and backslash", "/a\"b\\c", "/a\"b\\c"},
      {"control characters", std::string("/a\nb\rc\x01\x7f", 8), std::string("/a\nb\rc\x01\x7f", 8)},
      {"UTF-8 kept", "/\xC4\x90\xC3\xAAm/\xF0\x9F\x8E\xB5", "/\xC4\x90\xC3\xAAm/\xF0\x9F\x8E\xB5"},
      {"stray and overlong bytes replaced", "/\xFF\xC0\xAF/\xED\xA0\x80/\xE2\x82", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD/"
                                                                               "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD/\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    AccessLine line;
    line.remote = "127.0.0.1";
    line.method = "POST";
    line.path = c.path;
    line.status = 401;
    line.bytesIn = 12;
    line.bytesOut = 345;
    line.micros = 6789;
    line.player = "p_1";
    const std::string text = FormatAccessLine(line);
    ASSERT_EQ(text.rfind("access {", 0), 0u) << c.name;
    EXPECT_EQ(text.find('\n'), std::string::npos) << c.name;
    Json j = Json::parse(text.substr(7), nullptr, false);
    ASSERT_TRUE(j.is_object()) << c.name << ": " << text;
    EXPECT_EQ(j["path"], c.expected) << c.name;
    EXPECT_EQ(j["status"], 401);
    EXPECT_EQ(j["bytes_in"], 12);
    EXPECT_EQ(j["bytes_out"], 345);
    EXPECT_EQ(j["us"], 6789);
    EXPECT_EQ(j["player"], "p_1");
    EXPECT_FALSE(j.contains("op")) << "empty fields are left out";
  }
}

std::vector<std::string> ReadLines(std::FILE* f) {
  std::vector<std::string> lines;
  std::string all;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) all.append(buffer, n);
  std::istringstream in(all);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(AccessLog, WriterKeepsEveryLineInEachThreadsOrder) {
  std::FILE* file = std::tmpfile();
  ASSERT_TRUE(file);
  constexpr int kThreads = 4, kLines = 2000;
  {
    LineWriter writer(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&writer, t] {
        for (int i = 0; i < kLines; ++i) writer.Write("t" + std::to_string(t) + " " + std::to_string(i));
      });
    }
    for (auto& th : threads) th.join();
  }  // the destructor writes what is left
  std::rewind(file);
  std::map<int, int> next;
  const auto lines = ReadLines(file);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  for (const auto& line : lines) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "t%d %d", &t, &i), 2) << line;
    EXPECT_EQ(i, next[t]++) << line;
  }
  std::fclose(file);
}

// A reader that stops reading fills the pipe; the writer then drops, never blocks the caller,
// and says how many it dropped once it can write again.
TEST(AccessLog, WriterDropsPastItsBoundAndCountsTheDrops) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::FILE* in = fdopen(fds[0], "r");
  std::FILE* out = fdopen(fds[1], "w");
  ASSERT_TRUE(in && out);
  constexpr int kLines = 4000;  // 400 KB, far past the pipe and the 4 KiB bound
  const std::string pad(90, 'x');
  std::vector<std::string> lines;
  auto writer = std::make_unique<LineWriter>(out, 4096);
  for (int i = 0; i < kLines; ++i) writer->Write("line " + std::to_string(i) + " " + pad);
  std::thread reader([&] { lines = ReadLines(in); });
  writer.reset();    // writes what it kept
  std::fclose(out);  // the reader sees the end
  reader.join();
  std::fclose(in);
  int received = 0;
  long long dropped = 0;
  int last = -1;
  for (const auto& line : lines) {
    int i = -1;
    long long n = 0;
    if (std::sscanf(line.c_str(), "access log: %lld lines dropped", &n) == 1) {
      dropped += n;
    } else {
      ASSERT_EQ(std::sscanf(line.c_str(), "line %d", &i), 1) << line;
      EXPECT_EQ(line, "line " + std::to_string(i) + " " + pad);
      EXPECT_GT(i, last);
      last = i;
      ++received;
    }
  }
  EXPECT_GT(dropped, 0);
  EXPECT_EQ(received + dropped, kLines);
}

}  // namespace
}  // namespace kelvora::server
