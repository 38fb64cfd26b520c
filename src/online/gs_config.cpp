// SPDX-License-Identifier: MIT
// GSConfig: reading the credential settings.
#include "online/gs_config.h"

#include "engine/core/debug.h"
#include "engine/resources/resources.h"
#include "online/gs_data.h"

namespace kelvora {

engine::Result<GSConfig> GSConfig::FromJson(const std::string& text) {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return engine::Fail("not a JSON object");
  GSConfig config;
  auto readList = [&](const char* key, std::vector<std::string>& out) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_array()) return false;
    for (const auto& v : *it) {
      if (!v.is_string()) return false;
      out.push_back(v.get<std::string>());
    }
    return true;
  };
  if (!readList("LIST_KEYS", config.LIST_KEYS) || !readList("LIST_SECRETS", config.LIST_SECRETS))
    return engine::Fail("LIST_KEYS and LIST_SECRETS must be lists of strings");
  if (auto it = json.find("DEVICE_PASSWORD"); it != json.end() && it->is_string()) {
    config.devicePassword = it->get<std::string>();
  }
  if (auto usable = config.CheckLists(); !usable) return usable.error();
  return config;
}

engine::Status GSConfig::CheckLists() const {
  if (LIST_KEYS.empty() || LIST_SECRETS.empty()) return engine::Fail("the key and secret lists must not be empty");
  if (LIST_KEYS.size() != LIST_SECRETS.size()) return engine::Fail("the key and secret lists differ in length");
  return engine::OkStatus();
}

std::shared_ptr<GSConfig> GSConfig::Load() {
  auto& store = engine::Resources::Store();
  if (auto asset = store.Load<GSConfig>(kAssetName)) return asset;
  if (auto text = store.LoadText(kAssetName)) {
    auto config = FromJson(*text);
    if (config) return std::make_shared<GSConfig>(std::move(*config));
    // The reason only: the text holds secrets.
    engine::Debug::LogWarning("GSConfig: the content asset is unusable: " + config.error().message);
    return nullptr;
  }
  engine::Debug::LogWarning("GSConfig: no backend credentials are configured for this build");
  return nullptr;
}

}  // namespace kelvora
