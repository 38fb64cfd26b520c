// SPDX-License-Identifier: MIT
// NetworkConnectionStatus: a connectivity probe that fetches one address at an interval while
// switched on and calls the network lost after a number of failures in a row; also single checks.
#pragma once

#include <functional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/coroutine.h"
#include "engine/core/object.h"

namespace kelvora {

class NetworkConnectionStatus : public engine::Component {
 public:
  // Seconds one fetch may take before it counts as a failure, so a stalled connection cannot
  // hold a check open for ever.
  static constexpr double kFetchTimeLimit = 10.0;

  // The instance, set when the component starts.
  static inline engine::Ref<NetworkConnectionStatus> ins;
  // Whether the periodic check runs (for every instance).
  static inline bool isActive = false;

  bool isConnected = true;
  std::string checkNetworkURL;
  float checkNetworkTime = 0;  // seconds between periodic checks
  int checkNetworkCount = 0;   // failures in a row that mean disconnected
  float currentTime = 0;
  int numberError = 0;

  static void setActive(bool active) { isActive = active; }
  // One fetch; `callback` gets true when it ended without error. Leaves the counter alone.
  void checkNetwork(std::function<void(bool)> callback);

  void Start() override;
  void Update() override;

 private:
  engine::Coroutine PeriodicCheck();
};

}  // namespace kelvora
