// SPDX-License-Identifier: MIT
// The configuration file of `kelvora-server serve --config FILE`: one setting per line,
//   name = value
// where a name is a long option of `serve` without its dashes (listen, db, workers, …), a value
// is a bare word (up to a `#` or the end of the line) or a "quoted string" (\" and \\ escaped),
// and switches take true or false. Blank lines and lines starting with # are ignored.
#pragma once

#include <string>
#include <vector>

#include "server/result.h"

namespace kelvora::server {

struct ConfigSetting {
  std::string name;
  std::string value;
  int line = 0;
};

// The settings in file order; INVALID_ARGUMENT naming the file and line for a malformed line or
// a setting given twice.
Result<std::vector<ConfigSetting>> ReadConfigFile(const std::string& path);
// The same from text; `origin` names it in errors.
Result<std::vector<ConfigSetting>> ParseConfig(const std::string& text, const std::string& origin);

}  // namespace kelvora::server
