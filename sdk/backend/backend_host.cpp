// SPDX-License-Identifier: MIT
// BackendHost: probing until the service answers.
#include "sdk/backend/backend_host.h"

#include "engine/core/runtime.h"

namespace kelvora::sdk {

void BackendHost::Configure(BackendSettings settings) {
  client_ = std::make_unique<BackendClient>(std::move(settings));
  probing_ = false;
  nextProbeAt_ = 0;
  nextProbeRealAt_ = 0;
}

void BackendHost::Update() {
  if (client_) client_->Update();
  if (!client_ || probing_ || client_->available()) return;
  const double now = engine::Time::unscaledTime();
  if (now < nextProbeAt_ || realClock() < nextProbeRealAt_) return;
  probing_ = true;
  // The client drops this callback if it is destroyed first, so `this` is still alive here.
  client_->CheckAvailability(
      [this](bool up) {
        probing_ = false;
        if (!up) {
          nextProbeAt_ = engine::Time::unscaledTime() + probeInterval;
          nextProbeRealAt_ = realClock() + probeInterval;
        }
      },
      probeTimeMs);
}

void BackendHost::OnDestroy() { client_.reset(); }

}  // namespace kelvora::sdk
