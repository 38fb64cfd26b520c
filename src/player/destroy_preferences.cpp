// SPDX-License-Identifier: MIT
#include "player/destroy_preferences.h"

#include "engine/prefs/player_prefs.h"

namespace kelvora {

void DestroyPreferences::Start() {
  if (!destroyPreferences) return;
  engine::PlayerPrefs::DeleteAll();
  // Saved like every other write, so the wipe cannot be undone by a crash.
  engine::PlayerPrefs::Save();
}

}  // namespace kelvora
