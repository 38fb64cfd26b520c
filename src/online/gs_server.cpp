// SPDX-License-Identifier: MIT
// GSServer: credential choice at creation.
#include "online/gs_server.h"

#include <algorithm>
#include <cstdlib>

#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/prefs/player_prefs.h"
#include "online/gs_backend.h"
#include "platform/app_util.h"

namespace kelvora {

int GSServer::ChooseIndex(const std::string& deviceId, int n) {
  if (n <= 0) return 0;
  const std::int32_t h = AppUtil::getIntFromString(deviceId);
  // % truncates toward zero in C++ as well; |INT_MIN % n| < n, so abs cannot overflow.
  return std::abs(h % n);
}

void GSServer::Awake() {
  if (!gsConfig) gsConfig = GSConfig::Load();
  if (!gsConfig || !gsConfig->CheckLists().ok()) {
    engine::Debug::LogWarning("GSServer: no usable backend credentials; the device cannot sign in");
    return;
  }
  const auto& keys = gsConfig->LIST_KEYS;
  const auto& secrets = gsConfig->LIST_SECRETS;
  // The secret never stays in the preference file, which other local users may be able to
  // read: it is found again from the chosen key. A file from an earlier version loses its copy.
  bool changed = false;
  if (engine::PlayerPrefs::HasKey(gs_server_secret)) {
    engine::PlayerPrefs::DeleteKey(gs_server_secret);
    changed = true;
  }
  int index = -1;
  if (engine::PlayerPrefs::HasKey(gs_server_key)) {
    const std::string kept = engine::PlayerPrefs::GetString(gs_server_key);
    const auto it = std::find(keys.begin(), keys.end(), kept);
    if (it != keys.end()) {
      index = static_cast<int>(it - keys.begin());
    } else {
      engine::Debug::LogWarning("GSServer: the device's API key is no longer in the build's lists; choosing again");
    }
  }
  if (index < 0) {
    index = ChooseIndex(engine::SystemInfo::deviceUniqueIdentifier(), static_cast<int>(keys.size()));
    engine::PlayerPrefs::SetString(gs_server_key, keys[index]);
    changed = true;
  }
  if (changed) engine::PlayerPrefs::Save();
  GSBackend& backend = GSBackend::Get();
  backend.apiKey = keys[index];
  backend.apiSecret = secrets[index];
  if (isTestServer) {
    if (testIndex >= 0 && testIndex < static_cast<int>(keys.size())) {
      backend.apiKey = keys[testIndex];
      backend.apiSecret = secrets[testIndex];
    } else {
      engine::Debug::LogWarning("GSServer: testIndex " + std::to_string(testIndex) + " is outside the lists");
    }
  }
  backend.devicePassword = gsConfig->devicePassword;
}

}  // namespace kelvora
