// SPDX-License-Identifier: MIT
// TouchGuardManager: blocks all interface input for a moment (the touch guard) by switching the
// input dispatcher off, so that one press or tap cannot trigger two actions. A guard without a
// key lifts itself after a fifth of a second; keyed guards stay until their last key is cleared.
#pragma once

#include <string>
#include <vector>

#include "core/singleton.h"

namespace engine {
class EventSystem;
}

namespace kelvora {

class TouchGuardManager final : public Singleton<TouchGuardManager> {
 public:
  static constexpr float _GUARD_LIMIT = 0.2f;  // seconds

  bool IsGuarded = false;
  // An unkeyed guard clears itself after _GUARD_LIMIT.
  bool _hasGuardLimit = true;

  // Raises the guard; a non-empty key holds it until cleared. Nothing while paused.
  void Guard(const std::string& key = "");
  // Releases one key; lifts the guard when no key is left.
  void Clear(const std::string& key = "");
  void ForceClear();
  // Takes the running input dispatcher and lifts the guard.
  void InitEventSystem();
  void Pause() { _paused = true; }
  void Resume() { _paused = false; }

  const std::vector<std::string>& guardKeys() const { return _guardKeyList; }
  float guardTime() const { return _guardTime; }
  bool paused() const { return _paused; }

  void Update() override;

 private:
  void Lift();
  void SetDispatcherEnabled(bool enabled);

  engine::EventSystem* _currentEventSystem = nullptr;  // a service of this runtime, as this is
  float _guardTime = 0;
  std::vector<std::string> _guardKeyList;
  bool _paused = false;
};

}  // namespace kelvora
