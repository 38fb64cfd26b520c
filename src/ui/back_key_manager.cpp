// SPDX-License-Identifier: MIT
#include "ui/back_key_manager.h"

#include <algorithm>

#include "engine/input/input.h"
#include "ui/touch_guard_manager.h"

namespace kelvora {

std::uint32_t BackKeyManager::PushBackKey(BackKeyHandler backKeyAction, bool popForExecute) {
  const std::uint32_t id = ++_currentBackKeyId;
  if (!popForExecute) _noPopBackKeyIdList.push_back(id);
  _backKeyHandlerStack.emplace_back(id, std::move(backKeyAction));
  return id;
}

void BackKeyManager::PopBackKey() {
  if (!_backKeyHandlerStack.empty()) _backKeyHandlerStack.pop_back();
}

std::uint32_t BackKeyManager::SetBaseBackKey(BackKeyHandler backKeyHandler, bool popForExecute) {
  ClearBackKeyStack();
  return PushBackKey(std::move(backKeyHandler), popForExecute);
}

void BackKeyManager::ClearBackKeyStack() {
  _backKeyHandlerStack.clear();
  _noPopBackKeyIdList.clear();
  _currentBackKeyId = 0;
}

std::uint32_t BackKeyManager::RemoveIfContains(std::uint32_t backKeySeq) {
  if (backKeySeq == 0) return 0;
  if (_backKeyHandlerStack.empty()) return backKeySeq;
  // Searched from the top down; the first match goes, the others keep their order.
  for (auto it = _backKeyHandlerStack.rbegin(); it != _backKeyHandlerStack.rend(); ++it) {
    if (it->first == backKeySeq) {
      _backKeyHandlerStack.erase(std::next(it).base());
      return 0;
    }
  }
  return backKeySeq;
}

std::vector<std::uint32_t> BackKeyManager::StackIds() const {
  std::vector<std::uint32_t> ids;
  for (const auto& [id, handler] : _backKeyHandlerStack) ids.push_back(id);
  return ids;
}

void BackKeyManager::LateUpdate() {
  if (!IsBackKeyEnabledByTouchGuard || !IsBackKeyEnabledByFunction) return;
  if (!engine::Input::GetKeyUp(engine::KeyCode::Escape)) return;
  if (_backKeyHandlerStack.empty()) return;
  TouchGuardManager* guard = TouchGuardManager::Instance();
  if (guard && guard->IsGuarded) return;
  if (guard) guard->Guard("");
  RunTop();
}

void BackKeyManager::RunTop() {
  // A copy: the handler may push, pop or clear the stack.
  auto [id, handler] = _backKeyHandlerStack.back();
  const bool keep = std::find(_noPopBackKeyIdList.begin(), _noPopBackKeyIdList.end(), id) !=
                    _noPopBackKeyIdList.end();
  if (!keep) _backKeyHandlerStack.pop_back();
  if (handler) handler();
}

}  // namespace kelvora
