// SPDX-License-Identifier: MIT
// GSBackend: settings service and the client's host object.
#include "online/gs_backend.h"

#include "engine/core/game_object.h"
#include "online/gsm.h"

namespace kelvora {

GSBackend& GSBackend::Get() {
  auto& runtime = engine::Runtime::Get();
  if (auto* s = runtime.GetService<GSBackend>()) return *s;
  return runtime.AddService<GSBackend>();
}

sdk::BackendHost& GSBackend::CreateHost() {
  const GSBackend& settings = Get();
  engine::GameObject& go = engine::GameObject::Create("BackendHost");
  auto& host = go.AddComponent<sdk::BackendHost>();
  sdk::BackendSettings client;
  client.baseUrl = settings.baseUrl;
  client.apiKey = settings.apiKey;
  client.apiSecret = settings.apiSecret;
  client.defaultResponseTimeMs = GSM::request_time_out;
  host.Configure(std::move(client));
  engine::DontDestroyOnLoad(go);
  return host;
}

}  // namespace kelvora
