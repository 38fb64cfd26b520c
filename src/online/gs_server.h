// SPDX-License-Identifier: MIT
// GSServer: picks this device's backend credentials from the build's lists on its first launch,
// keeps that pair for good (the key in the preferences, the secret found again from the lists),
// and installs it for the backend client.
#pragma once

#include <memory>

#include "engine/core/component.h"
#include "online/gs_config.h"

namespace kelvora {

class GSServer : public engine::Component {
 public:
  static constexpr const char* gs_server_key = "gs_server_key";
  // Only ever deleted: files from earlier versions held the secret in the clear.
  static constexpr const char* gs_server_secret = "gs_server_secret";

  bool isTestServer = false;
  int testIndex = 0;  // a position in both lists
  std::shared_ptr<GSConfig> gsConfig;

  // The scene's settings; without a config the build's asset is used.
  GSServer() = default;
  explicit GSServer(std::shared_ptr<GSConfig> config, bool testServer = false, int index = 0)
      : isTestServer(testServer), testIndex(index), gsConfig(std::move(config)) {}

  // The list position for a device identifier: |h mod n| with h = AppUtil::getIntFromString.
  static int ChooseIndex(const std::string& deviceId, int n);

  void Awake() override;
};

}  // namespace kelvora
