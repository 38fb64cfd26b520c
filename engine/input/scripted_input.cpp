// SPDX-License-Identifier: MIT
#include "engine/input/scripted_input.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/core/text.h"

namespace engine {

using json = nlohmann::json;

Result<std::vector<ScriptedAction>> ParseInputScript(const std::string& text) {
  std::vector<ScriptedAction> out;
  int lineNo = 0;
  auto fail = [&](const std::string& why) { return Fail("line " + std::to_string(lineNo) + ": " + why); };
  for (const std::string& raw : text::Split(text, '\n')) {
    ++lineNo;
    const std::string line = text::Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    json j = json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return fail("not a JSON object");
    auto number = [&](const char* key, double& dest, bool required) -> bool {
      auto it = j.find(key);
      if (it == j.end()) return !required;
      if (!it->is_number()) return false;
      dest = it->get<double>();
      return std::isfinite(dest);
    };
    ScriptedAction a;
    if (!number("t", a.at, true) || a.at < 0) return fail("\"t\" must be a time in seconds, 0 or more");
    const std::string type = j.value("type", "");
    double x = 0, y = 0, fx = 0;
    const bool needsPoint = type == "tap" || type == "drag" || type == "down" || type == "move" || type == "up" ||
                           type == "scroll";
    if (needsPoint && (!number("x", x, true) || !number("y", y, true))) return fail("\"x\" and \"y\" are needed");
    a.from = a.to = {static_cast<float>(x), static_cast<float>(y)};
    if (!number("finger", fx, false) || fx < 0 || fx > 9) return fail("\"finger\" must be 0 to 9");
    a.finger = static_cast<int>(fx);
    if (type == "tap") {
      a.type = ScriptedAction::Type::Tap;
    } else if (type == "drag") {
      a.type = ScriptedAction::Type::Drag;
      double tx = 0, ty = 0;
      if (!number("to_x", tx, true) || !number("to_y", ty, true)) return fail("a drag needs \"to_x\" and \"to_y\"");
      if (!number("duration", a.duration, true) || a.duration < 0 || a.duration > 3600)
        return fail("a drag needs a \"duration\" of 0 to 3600 seconds");
      a.to = {static_cast<float>(tx), static_cast<float>(ty)};
    } else if (type == "down") {
      a.type = ScriptedAction::Type::Down;
    } else if (type == "move") {
      a.type = ScriptedAction::Type::Move;
    } else if (type == "up") {
      a.type = ScriptedAction::Type::Up;
    } else if (type == "key") {
      a.type = ScriptedAction::Type::Key;
      a.key = KeyCodeFromName(j.value("key", ""));
      if (a.key == KeyCode::None) return fail("unknown key \"" + j.value("key", "") + "\"");
    } else if (type == "text") {
      a.type = ScriptedAction::Type::Text;
      auto it = j.find("text");
      if (it == j.end() || !it->is_string()) return fail("a text action needs \"text\"");
      a.text = it->get<std::string>();
    } else if (type == "scroll") {
      a.type = ScriptedAction::Type::Scroll;
      double dx = 0, dy = 0;
      if (!number("dx", dx, false) || !number("dy", dy, false) || std::fabs(dx) > 1000 || std::fabs(dy) > 1000)
        return fail("\"dx\" and \"dy\" are wheel notches, -1000 to 1000");
      if (dx == 0 && dy == 0) return fail("a scroll needs \"dx\" or \"dy\"");
      a.scroll = {static_cast<float>(dx), static_cast<float>(dy)};
    } else {
      return fail("unknown type \"" + type + "\" (tap, drag, down, move, up, key, text, scroll)");
    }
    out.push_back(std::move(a));
  }
  std::stable_sort(out.begin(), out.end(), [](auto& l, auto& r) { return l.at < r.at; });
  return out;
}

ScriptedInput::ScriptedInput(std::vector<ScriptedAction> actions) : actions_(std::move(actions)) {}

void ScriptedInput::Add(ScriptedAction action) {
  auto pos = std::upper_bound(actions_.begin() + static_cast<long>(next_), actions_.end(), action.at,
                              [](double t, const ScriptedAction& a) { return t < a.at; });
  actions_.insert(pos, std::move(action));
}

bool ScriptedInput::finished() const { return next_ >= actions_.size() && drags_.empty(); }

void ScriptedInput::Poll(InputState& input) {
  const double now = Time::unscaledTime();
  using K = InputEvent::Kind;
  auto pointer = [&](K kind, int finger, Vector2 p) {
    InputEvent e{kind};
    e.pointerId = finger;
    e.position = p;
    input.Push(e);
  };
  // Drags in progress move with time and lift at their end.
  for (auto it = drags_.begin(); it != drags_.end();) {
    const auto& a = it->action;
    const double f = a.duration <= 0 ? 1.0 : std::clamp((now - a.at) / a.duration, 0.0, 1.0);
    pointer(K::PointerMove, a.finger, Vector2::LerpUnclamped(a.from, a.to, static_cast<float>(f)));
    if (f >= 1.0) {
      pointer(K::PointerUp, a.finger, a.to);
      it = drags_.erase(it);
    } else {
      ++it;
    }
  }
  while (next_ < actions_.size() && actions_[next_].at <= now + 1e-9) {
    const ScriptedAction& a = actions_[next_++];
    switch (a.type) {
      case ScriptedAction::Type::Tap:
        pointer(K::PointerDown, a.finger, a.from);
        pointer(K::PointerUp, a.finger, a.from);
        break;
      case ScriptedAction::Type::Drag:
        pointer(K::PointerDown, a.finger, a.from);
        drags_.push_back({a});
        break;
      case ScriptedAction::Type::Down: pointer(K::PointerDown, a.finger, a.from); break;
      case ScriptedAction::Type::Move: pointer(K::PointerMove, a.finger, a.from); break;
      case ScriptedAction::Type::Up: pointer(K::PointerUp, a.finger, a.from); break;
      case ScriptedAction::Type::Key: {
        InputEvent down{K::KeyDown};
        down.key = a.key;
        input.Push(down);
        InputEvent up{K::KeyUp};
        up.key = a.key;
        input.Push(up);
        break;
      }
      case ScriptedAction::Type::Text: {
        InputEvent e{K::Text};
        e.text = a.text;
        input.Push(e);
        break;
      }
      case ScriptedAction::Type::Scroll: {
        InputEvent e{K::Scroll};
        e.position = a.from;
        e.scroll = a.scroll;
        input.Push(e);
        break;
      }
    }
  }
}

}  // namespace engine
