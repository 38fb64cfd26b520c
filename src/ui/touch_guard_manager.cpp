// SPDX-License-Identifier: MIT
#include "ui/touch_guard_manager.h"

#include <algorithm>

#include "engine/core/text.h"
#include "engine/ui/event_system.h"

namespace kelvora {

void TouchGuardManager::SetDispatcherEnabled(bool enabled) {
  if (!_currentEventSystem) {
    engine::Debug::LogWarning("_currentEventSystemがnullです!");
    return;
  }
  _currentEventSystem->SetEnabled(enabled);
}

void TouchGuardManager::Guard(const std::string& key) {
  if (_paused) return;
  _guardTime = 0;
  IsGuarded = true;
  SetDispatcherEnabled(false);
  if (!key.empty() && std::find(_guardKeyList.begin(), _guardKeyList.end(), key) == _guardKeyList.end()) {
    _guardKeyList.push_back(key);
    engine::Debug::Log("TOUCH GUARDING WITH KEY. key = " + engine::text::ToLower(key));
  }
  engine::Debug::Log("TOUCH GUARDING...");
}

void TouchGuardManager::Lift() {
  IsGuarded = false;
  SetDispatcherEnabled(true);
  _guardKeyList.clear();
}

void TouchGuardManager::Clear(const std::string& key) {
  if (_guardKeyList.empty()) {
    Lift();
    engine::Debug::Log("- TOUCH GUARD IS CLEARED");
    return;
  }
  if (auto it = std::find(_guardKeyList.begin(), _guardKeyList.end(), key); it != _guardKeyList.end()) {
    _guardKeyList.erase(it);
  }
  if (!_guardKeyList.empty()) return;
  Lift();
  engine::Debug::Log(key.empty() ? std::string("- TOUCH GUARD IS CLEARED")
                                 : "- TOUCH GUARD IS CLEARED with Key: " + key);
}

void TouchGuardManager::ForceClear() { Lift(); }

void TouchGuardManager::InitEventSystem() {
  // The runtime's dispatcher, made now if no widget has needed it yet.
  _currentEventSystem = &engine::EventSystem::Get();
  Lift();
}

void TouchGuardManager::Update() {
  if (!_hasGuardLimit || !IsGuarded || !_guardKeyList.empty()) return;
  // Real time: a guard raised while the game clock is paused must still lift, or every tap
  // would be blocked until the clock runs again.
  _guardTime += engine::Time::unscaledDeltaTime();
  if (_guardTime > _GUARD_LIMIT) {
    engine::Debug::Log("# AUTO TOUCH GUARD CLEAR!!");
    Clear("");
  }
}

}  // namespace kelvora
