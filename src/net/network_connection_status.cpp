// SPDX-License-Identifier: MIT
// NetworkConnectionStatus: the interval timer, the failure counter and single checks.
#include "net/network_connection_status.h"

#include <memory>

#include "engine/core/debug.h"
#include "engine/core/runtime.h"
#include "engine/net/web_request.h"

namespace kelvora {

void NetworkConnectionStatus::Start() { ins = this; }

void NetworkConnectionStatus::Update() {
  if (!isActive) return;
  currentTime += engine::Time::deltaTime();
  if (currentTime > checkNetworkTime) {
    currentTime = 0;
    StartCoroutine(PeriodicCheck());
  }
}

engine::Coroutine NetworkConnectionStatus::PeriodicCheck() {
  auto request = engine::WebRequest::Get(checkNetworkURL);
  request->SetTimeout(kFetchTimeLimit);
  co_await request->Send();
  // Checks may overlap; each counts when it ends.
  if (request->succeeded()) {
    numberError = 0;
  } else {
    ++numberError;
  }
  isConnected = numberError < checkNetworkCount;
  if (!isConnected) engine::Debug::Log("CHECKED NETWORK ERROR :: PING URL " + checkNetworkURL);
}

void NetworkConnectionStatus::checkNetwork(std::function<void(bool)> callback) {
  auto request = engine::WebRequest::Get(checkNetworkURL);
  request->SetTimeout(kFetchTimeLimit);
  // The completion handler keeps the request alive until it has run.
  request->OnCompleted([request, callback = std::move(callback)] {
    if (callback) callback(request->succeeded());
  });
  request->Send();
}

}  // namespace kelvora
