// SPDX-License-Identifier: MIT
// Reading the serve configuration file.
#include "server/config_file.h"

#include <algorithm>
#include <set>

#include "engine/core/file_util.h"

namespace kelvora::server {

namespace {

// Turns configuration text into name and value settings in file order, stopping at the first
// malformed line with an error that names the origin and line. ReadConfigFile loads a file of
// bounded size and hands its text to ParseConfig, which trims each line, splits it at the first
// equals sign and reads a quoted or a bare value. A well-formed name that no option uses comes
// back like any other.
bool IsNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

std::string Trim(std::string_view s) {
  // The carriage return is in the set so that files with CRLF line ends parse the same.
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

Result<std::vector<ConfigSetting>> ParseConfig(const std::string& text, const std::string& origin) {
  std::vector<ConfigSetting> settings;
  std::set<std::string> seen;
  int number = 0;
  std::size_t start = 0;
  // The comparison includes the end so that a last line without a newline is still read: for "a=1"
  // end is 3, start becomes 4 and the loop stops.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view raw(text.data() + start, end - start);
    start = end + 1;
    ++number;
    const auto fail = [&](const std::string& why) {
      return MakeError(ErrorCode::InvalidArgument, origin + ":" + std::to_string(number) + ": " + why);
    };
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) return fail("expected name = value");
    ConfigSetting setting;
    setting.line = number;
    setting.name = Trim(std::string_view(line).substr(0, eq));
    if (setting.name.empty() || !std::all_of(setting.name.begin(), setting.name.end(), IsNameChar)) {
      return fail("a setting's name is lower-case letters, digits and dashes, not '" + setting.name + "'");
    }
    std::string value = Trim(std::string_view(line).substr(eq + 1));
    if (!value.empty() && value[0] == '"') {
      std::string unquoted;
      std::size_t i = 1;
      for (; i < value.size() && value[i] != '"'; ++i) {
        if (value[i] == '\\') {
          if (++i == value.size() || (value[i] != '"' && value[i] != '\\')) return fail("only \\\" and \\\\ are escapes");
        }
        unquoted.push_back(value[i]);
      }
      if (i == value.size()) return fail("unterminated string");
      const std::string rest = Trim(std::string_view(value).substr(i + 1));
      if (!rest.empty() && rest[0] != '#') return fail("text after the closing quote");
      value = std::move(unquoted);
    } else {
      // A bare value ends at the first #, so a#b gives a; a value that holds a # must be quoted.
      // Only the quoted form can be empty.
      value = Trim(std::string_view(value).substr(0, value.find('#')));
      if (value.empty()) return fail("no value for " + setting.name);
    }
    setting.value = std::move(value);
    // The set exists to refuse duplicates, so neither the first nor the last value wins silently.
    if (!seen.insert(setting.name).second) return fail(setting.name + " is set twice");
    settings.push_back(std::move(setting));
  }
  return settings;
}

Result<std::vector<ConfigSetting>> ReadConfigFile(const std::string& path) {
  auto text = engine::ReadFile(path, 1u << 20);
  if (!text) return MakeError(ErrorCode::InvalidArgument, path + ": missing, unreadable or larger than 1 MiB");
  return ParseConfig(*text, path);
}

}  // namespace kelvora::server
