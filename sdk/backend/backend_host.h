// SPDX-License-Identifier: MIT
// The backend client's host object: a component that owns the client and keeps probing the
// service until it answers, so that the client reports itself available as soon as it can.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "engine/core/component.h"
#include "sdk/backend/backend_client.h"

namespace kelvora::sdk {

class BackendHost : public engine::Component {
 public:
  // Seconds between probes while the service has not answered, counted both in unscaled game
  // time and in real time: a headless run's game time can race ahead of the clock on the wall,
  // and must not turn the wait into a flood of probes.
  float probeInterval = 2.0f;
  // Seconds on a monotonic wall clock; tests may replace it.
  std::function<double()> realClock = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  // The response time limit of one probe, in milliseconds.
  int probeTimeMs = 5000;

  // Settings must be given before the first frame of the component.
  void Configure(BackendSettings settings);
  // Null until Configure.
  BackendClient* client() const { return client_.get(); }
  bool available() const { return client_ && client_->available(); }

  // Also drives the client's upload watch each frame.
  void Update() override;
  void OnDestroy() override;

 private:
  std::unique_ptr<BackendClient> client_;
  bool probing_ = false;
  double nextProbeAt_ = 0;
  double nextProbeRealAt_ = 0;
};

}  // namespace kelvora::sdk
