// SPDX-License-Identifier: MIT
// GSServer: credential choice at creation.
#include "online/gs_server.h"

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
  if (!gsConfig || !gsConfig->Problem().empty()) {
    engine::Debug::LogWarning("GSServer: no usable backend credentials; the device cannot sign in");
    return;
  }
  const auto& keys = gsConfig->LIST_KEYS;
  const auto& secrets = gsConfig->LIST_SECRETS;
  if (!engine::PlayerPrefs::HasKey(gs_server_key)) {
    const int i = ChooseIndex(engine::SystemInfo::deviceUniqueIdentifier(), static_cast<int>(keys.size()));
    engine::PlayerPrefs::SetString(gs_server_key, keys[i]);
    engine::PlayerPrefs::SetString(gs_server_secret, secrets[i]);
    engine::PlayerPrefs::Save();
  }
  GSBackend& backend = GSBackend::Get();
  backend.apiKey = engine::PlayerPrefs::GetString(gs_server_key, keys[0]);
  backend.apiSecret = engine::PlayerPrefs::GetString(gs_server_secret, secrets[0]);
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
