// SPDX-License-Identifier: MIT
// Replaces the player in headless runs: a script of taps, drags and key
// presses at given times (unscaled seconds since start), one JSON object per
// line:
//   {"t": 1.0, "type": "tap", "x": 360, "y": 640}
//   {"t": 2.0, "type": "drag", "x": 100, "y": 300, "to_x": 600, "to_y": 300, "duration": 0.5}
//   {"t": 3.0, "type": "down" | "move" | "up", "x": 10, "y": 20, "finger": 1}
//   {"t": 4.0, "type": "key", "key": "escape"}
//   {"t": 5.0, "type": "text", "text": "abc"}
//   {"t": 6.0, "type": "scroll", "x": 360, "y": 640, "dy": -3}   (wheel notches; "dx" sideways)
// Blank lines and lines starting with '#' are ignored.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "engine/input/input.h"

namespace engine {

struct ScriptedAction {
  enum class Type { Tap, Drag, Down, Move, Up, Key, Text, Scroll };
  double at = 0;
  Type type = Type::Tap;
  int finger = 0;
  Vector2 from;
  Vector2 to;
  double duration = 0;
  Vector2 scroll;  // wheel notches
  KeyCode key = KeyCode::None;
  std::string text;
};

// Parses a script; fails with "line N: reason" on bad input.
Result<std::vector<ScriptedAction>> ParseInputScript(const std::string& text);

// Feeds a script into the input service, each action in the frame it falls in.
class ScriptedInput final : public InputSource {
 public:
  explicit ScriptedInput(std::vector<ScriptedAction> actions = {});
  void Add(ScriptedAction action);
  void Poll(InputState& input) override;
  bool finished() const;

 private:
  struct ActiveDrag {
    ScriptedAction action;
  };
  std::vector<ScriptedAction> actions_;  // sorted by time
  std::size_t next_ = 0;
  std::vector<ActiveDrag> drags_;
};

}  // namespace engine
