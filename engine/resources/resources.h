// SPDX-License-Identifier: MIT
// Built-in resources by path under the content folder: text assets (read once
// and kept), prefabs and data assets (builders registered by name in code).
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/core/async_operation.h"
#include "engine/core/runtime.h"

namespace engine {

class GameObject;
class Transform;

class TextAssetRequest final : public AsyncOperation {
 public:
  // Null until done, and when the asset does not exist.
  const std::optional<std::string>& text() const { return text_; }

 private:
  friend class ResourceStore;
  std::optional<std::string> text_;
};

class ResourceStore final : public RuntimeService {
 public:
  using PrefabBuilder = std::function<GameObject&(Transform* parent)>;

  explicit ResourceStore(std::string contentDir);
  const std::string& contentDir() const { return contentDir_; }

  // "Level/123" finds content/Level/123 with no extension or with .json, .txt
  // or .bytes. Paths that leave the content folder are refused.
  std::optional<std::string> LoadText(const std::string& path);
  // Reads on the runtime's worker thread; completes on a later frame.
  std::shared_ptr<TextAssetRequest> LoadTextAsync(const std::string& path);
  // The file a resource path resolves to, if any.
  std::optional<std::string> Locate(const std::string& path, const std::vector<std::string>& extensions) const;

  void RegisterPrefab(const std::string& name, PrefabBuilder builder);
  bool HasPrefab(const std::string& name) const { return prefabs_.contains(name); }
  // Builds a fresh copy of the prefab; null (with an error logged) when unknown.
  GameObject* Instantiate(const std::string& name, Transform* parent = nullptr);

  template <class T>
  void RegisterAsset(const std::string& name, std::function<std::shared_ptr<T>()> make) {
    assets_[name] = Asset{[make] { return std::any(make()); }, {}};
  }
  // The data asset, made on first use and shared afterwards; null when unknown.
  template <class T>
  std::shared_ptr<T> Load(const std::string& name) {
    auto it = assets_.find(name);
    if (it == assets_.end()) return nullptr;
    if (!it->second.value.has_value()) it->second.value = it->second.make();
    auto* p = std::any_cast<std::shared_ptr<T>>(&it->second.value);
    return p ? *p : nullptr;
  }

 private:
  struct Asset {
    std::function<std::any()> make;
    std::any value;
  };
  std::string contentDir_;
  std::unordered_map<std::string, std::string> textCache_;
  std::unordered_map<std::string, PrefabBuilder> prefabs_;
  std::unordered_map<std::string, Asset> assets_;
};

// The resources of the running game.
class Resources {
 public:
  static std::optional<std::string> LoadText(const std::string& path) { return Store().LoadText(path); }
  static GameObject* Instantiate(const std::string& prefab, Transform* parent = nullptr) {
    return Store().Instantiate(prefab, parent);
  }
  template <class T>
  static std::shared_ptr<T> Load(const std::string& name) {
    return Store().Load<T>(name);
  }
  static ResourceStore& Store();
};

}  // namespace engine
