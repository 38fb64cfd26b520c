// SPDX-License-Identifier: MIT
#include "engine/resources/resources.h"

#include "engine/core/background_work.h"
#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/core/game_object.h"

namespace engine {

namespace {
const std::vector<std::string> kTextExtensions{"", ".json", ".txt", ".bytes"};
}

ResourceStore::ResourceStore(std::string contentDir) : contentDir_(std::move(contentDir)) {}

std::optional<std::string> ResourceStore::Locate(const std::string& path,
                                                 const std::vector<std::string>& extensions) const {
  if (!IsSafeRelativePath(path)) return std::nullopt;
  for (const auto& ext : extensions) {
    std::string candidate = contentDir_ + "/" + path + ext;
    if (FileExists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> ResourceStore::LoadText(const std::string& path) {
  if (auto it = textCache_.find(path); it != textCache_.end()) return it->second;
  auto file = Locate(path, kTextExtensions);
  if (!file) return std::nullopt;
  auto text = ReadFile(*file);
  if (text) textCache_[path] = *text;
  return text;
}

std::shared_ptr<TextAssetRequest> ResourceStore::LoadTextAsync(const std::string& path) {
  auto request = std::make_shared<TextAssetRequest>();
  if (auto it = textCache_.find(path); it != textCache_.end()) {
    request->text_ = it->second;
    request->Finish();
    return request;
  }
  auto file = Locate(path, kTextExtensions);
  if (!file) {
    request->Finish();
    return request;
  }
  BackgroundWork::Get().Run([file = *file] { return ReadFile(file); },
                            [this, request, path](std::optional<std::string> text) {
                              if (text) textCache_[path] = *text;
                              request->text_ = std::move(text);
                              request->Finish();
                            });
  return request;
}

void ResourceStore::RegisterPrefab(const std::string& name, PrefabBuilder builder) {
  prefabs_[name] = std::move(builder);
}

GameObject* ResourceStore::Instantiate(const std::string& name, Transform* parent) {
  auto it = prefabs_.find(name);
  if (it == prefabs_.end()) {
    Debug::LogError("Resources: no prefab named '" + name + "'");
    return nullptr;
  }
  return &it->second(parent);
}

ResourceStore& Resources::Store() {
  auto* s = Runtime::Get().GetService<ResourceStore>();
  if (!s) {
    Debug::LogError("Resources used without a resource store");
    std::abort();
  }
  return *s;
}

}  // namespace engine
