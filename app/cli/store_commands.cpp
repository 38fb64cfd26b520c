// SPDX-License-Identifier: MIT
// kelvora-cli store: print and write list store files (a list of strings, or of single floats).
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <span>
#include <variant>

#include "cli/commands.h"
#include "engine/core/file_util.h"
#include "engine/core/text.h"
#include "engine/serial/nrbf.h"

namespace kelvora::cli {

namespace {

struct StoreArgs {
  std::string file;
  std::optional<std::string> strings;
  std::optional<std::string> floats;
};

// Shortest text that reads back as the same float.
std::string ShortestFloat(float f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "Infinity" : "-Infinity";
  return fmt::format("{}", f);
}

// An empty argument is the empty list.
std::vector<std::string> SplitList(const std::string& joined) {
  if (joined.empty()) return {};
  return engine::text::Split(joined, ',');
}

int Read(const StoreArgs& a) {
  const auto bytes = engine::ReadFile(a.file);
  if (!bytes) {
    std::fprintf(stderr, "kelvora-cli: cannot read %s\n", a.file.c_str());
    return 1;
  }
  const auto decoded =
      engine::serial::Decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (const auto* error = std::get_if<engine::serial::DecodeError>(&decoded)) {
    std::fprintf(stderr, "not a list store file: %s (at byte %zu)\n", error->reason.c_str(), error->offset);
    return 1;
  }
  if (const auto* list = std::get_if<engine::serial::StringList>(&decoded)) {
    for (const std::string& s : list->items) std::printf("%s\n", s.c_str());
  } else {
    for (float f : std::get<engine::serial::SingleArrayList>(decoded).items)
      std::printf("%s\n", ShortestFloat(f).c_str());
  }
  return 0;
}

int Write(const StoreArgs& a) {
  if (a.strings.has_value() == a.floats.has_value()) {
    std::fprintf(stderr, "kelvora-cli: give one of --strings or --floats\n");
    return 2;
  }
  std::vector<std::uint8_t> bytes;
  if (a.strings) {
    bytes = engine::serial::EncodeStringList(SplitList(*a.strings));
  } else {
    std::vector<float> values;
    for (const std::string& item : SplitList(*a.floats)) {
      const std::string t = engine::text::Trim(item);
      float v = 0;
      const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      if (t.empty() || ec != std::errc() || end != t.data() + t.size()) {
        std::fprintf(stderr, "kelvora-cli: '%s' is not a number\n", item.c_str());
        return 2;
      }
      values.push_back(v);
    }
    bytes = engine::serial::EncodeSingleArrayList(values);
  }
  const engine::Status written = engine::WriteFileAtomically(
      a.file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!written) {
    std::fprintf(stderr, "kelvora-cli: cannot save %s: %s\n", a.file.c_str(), written.error().message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

void AddStoreCommands(CLI::App& cli, CommandRegistry& commands) {
  auto args = std::make_shared<StoreArgs>();
  CLI::App* store = cli.add_subcommand("store", "Print and write list store (.dat) files");
  store->require_subcommand(1);

  CLI::App* read = store->add_subcommand("read", "Print the stored list, one element per line");
  read->add_option("FILE", args->file)->required();
  commands.On(read, [args] { return Read(*args); });

  CLI::App* write = store->add_subcommand("write", "Write a list store file");
  write->add_option("FILE", args->file)->required();
  auto* s = write->add_option("--strings", args->strings, "Comma-separated texts: a list of strings");
  auto* f = write->add_option("--floats", args->floats, "Comma-separated numbers: a list of single floats");
  s->excludes(f);
  commands.On(write, [args] { return Write(*args); });
}

}  // namespace kelvora::cli
