// SPDX-License-Identifier: MIT
// kelvora-server's operator commands: players, scores, events, songs. Tab-separated output by
// default, --json for scripts; bad input is refused with a reason and exit status 2.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>

namespace kelvora::server {

class OperatorCommands {
 public:
  // Adds the commands to `app`; `db` is the database address shared with the other commands.
  OperatorCommands(CLI::App& app, std::string& db);
  ~OperatorCommands();
  // The exit status when one of them was parsed.
  std::optional<int> Run();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kelvora::server
