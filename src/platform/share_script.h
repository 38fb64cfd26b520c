// SPDX-License-Identifier: MIT
// ShareScript: the share button's routine — the storage permission first, then a screen capture
// shared with the game's share text.
#pragma once

#include <functional>

#include "engine/core/component.h"
#include "engine/core/coroutine.h"

namespace kelvora {

// The platform's permission to write shared storage. Desktop builds hold it; a port fills in
// the platform's check and request (the request answers on the main thread, possibly later).
struct StoragePermission {
  std::function<bool()> isHeld;
  std::function<void(std::function<void(bool granted)>)> request;

  static StoragePermission& Platform();
  // Desktop: held, and a request is granted at once.
  static StoragePermission Desktop();
};

class ShareScript : public engine::Component {
 public:
  // Seconds of game time the routine waits for the permission before sharing.
  static constexpr double kPermissionWait = 0.5;

  // Starts the share routine on this component.
  void Share();
  engine::Coroutine ShareRoutine();
};

}  // namespace kelvora
