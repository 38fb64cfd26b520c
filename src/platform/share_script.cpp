// SPDX-License-Identifier: MIT
// ShareScript: permission, a half-second wait, then AppUtil's capture-and-share.
#include "platform/share_script.h"

#include <memory>

#include "core/game_config.h"
#include "engine/core/debug.h"
#include "platform/app_util.h"

namespace kelvora {

StoragePermission StoragePermission::Desktop() {
  return {[] { return true; }, [](std::function<void(bool)> done) {
            if (done) done(true);
          }};
}

StoragePermission& StoragePermission::Platform() {
  static StoragePermission platform = Desktop();
  return platform;
}

void ShareScript::Share() { StartCoroutine(ShareRoutine()); }

engine::Coroutine ShareScript::ShareRoutine() {
  // Shared with the request's answer, which may come after this routine has stopped.
  auto granted = std::make_shared<bool>(false);
  StoragePermission& permission = StoragePermission::Platform();
  if (permission.isHeld && permission.isHeld()) {
    *granted = true;
  } else if (permission.request) {
    permission.request([granted](bool ok) {
      if (ok) {
        *granted = true;
      } else {
        engine::Debug::Log("Error permision write extenal");
      }
    });
  } else {
    engine::Debug::Log("Error permision write extenal");
  }
  co_await engine::WaitForSeconds{kPermissionWait};
  // A grant after the wait does not share: the player presses the button again.
  if (!*granted) co_return;
  GameConfig* config = GameConfig::Instance();
  if (!config) co_return;
  co_await AppUtil::ShareWithCapture(config->SHARE_TEXT, std::nullopt);
}

}  // namespace kelvora
