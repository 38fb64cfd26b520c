// SPDX-License-Identifier: MIT
// BackKeyManager: a stack of back-key handlers; releasing the back key runs the top one
// (raising the touch guard first, so one press cannot run two handlers).
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/singleton.h"

namespace kelvora {

class BackKeyManager final : public Singleton<BackKeyManager> {
 public:
  using BackKeyHandler = std::function<void()>;

  // The back key works only while both are true.
  bool IsBackKeyEnabledByTouchGuard = true;
  bool IsBackKeyEnabledByFunction = true;

  // Pushes a handler and returns its id; with `popForExecute` false it stays on the stack
  // when it runs.
  std::uint32_t PushBackKey(BackKeyHandler backKeyAction, bool popForExecute = true);
  void PopBackKey();
  // Clears the stack, then pushes the handler (its id is then 1).
  std::uint32_t SetBaseBackKey(BackKeyHandler backKeyHandler, bool popForExecute = true);
  // Empties the stack and the keep-list and restarts the ids at 0.
  void ClearBackKeyStack();
  // Removes the handler with that id: 0 when it was removed, the id itself when not found.
  std::uint32_t RemoveIfContains(std::uint32_t backKeySeq);
  bool HasBackKey() const { return !_backKeyHandlerStack.empty(); }
  void SetBackKeyEnabledByTouchGuard(bool isEnabled) { IsBackKeyEnabledByTouchGuard = isEnabled; }
  void SetBackKeyEnabledByFunction(bool isEnabled) { IsBackKeyEnabledByFunction = isEnabled; }

  // Ids from the bottom of the stack to the top.
  std::vector<std::uint32_t> StackIds() const;

  // The end of the frame: the back key released in this frame runs the top handler.
  void LateUpdate() override;

 private:
  void RunTop();

  std::vector<std::pair<std::uint32_t, BackKeyHandler>> _backKeyHandlerStack;  // back() is the top
  std::uint32_t _currentBackKeyId = 0;
  std::vector<std::uint32_t> _noPopBackKeyIdList;
};

}  // namespace kelvora
