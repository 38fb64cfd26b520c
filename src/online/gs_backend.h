// SPDX-License-Identifier: MIT
// GSBackend: the backend client's settings for this run — the service address chosen by the app
// and the credentials installed by GSServer — and the making of the client's host object.
#pragma once

#include <string>

#include "engine/core/runtime.h"
#include "sdk/backend/backend_host.h"

namespace kelvora {

class GSBackend final : public engine::RuntimeService {
 public:
  // Empty: no service (the client never becomes available and the sign-in times out).
  std::string baseUrl;
  // Installed by GSServer; never logged.
  std::string apiKey;
  std::string apiSecret;
  std::string devicePassword;

  // The current runtime's settings, added on first use.
  static GSBackend& Get();

  // The host object of the backend client, configured from the settings as they are now and
  // kept across scene loads. The boot scene makes it when it decides to sign in.
  static sdk::BackendHost& CreateHost();
};

}  // namespace kelvora
