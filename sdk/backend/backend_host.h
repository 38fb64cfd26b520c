// SPDX-License-Identifier: MIT
// The backend client's host object: a component that owns the client and keeps probing the
// service until it answers, so that the client reports itself available as soon as it can.
#pragma once

#include <memory>

#include "engine/core/component.h"
#include "sdk/backend/backend_client.h"

namespace kelvora::sdk {

class BackendHost : public engine::Component {
 public:
  // Seconds of unscaled time between probes while the service has not answered.
  float probeInterval = 2.0f;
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
};

}  // namespace kelvora::sdk
