// SPDX-License-Identifier: MIT
// Scenes and the scene manager. Scenes are code: a builder registered under a
// name creates a scene's objects. Loading a scene replaces every loaded scene
// except the keep-across-loads one; a background load reports progress and
// can hold its activation back until allowed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/async_operation.h"

namespace engine {

class GameObject;
class Runtime;

class Scene {
 public:
  const std::string& name() const { return name_; }
  bool isLoaded() const { return loaded_; }
  // Objects without a parent, in creation order.
  std::vector<GameObject*> GetRootGameObjects() const;
  int objectCount() const { return static_cast<int>(objects_.size()); }

 private:
  friend class SceneManager;
  friend class Runtime;
  friend class GameObject;
  friend class Transform;
  friend void DontDestroyOnLoad(GameObject& object);
  explicit Scene(std::string name) : name_(std::move(name)) {}
  // Hands `root` and its descendants over to `target`.
  void MoveTree(GameObject& root, Scene& target);

  std::string name_;
  bool loaded_ = true;
  // Every object of the scene, children included; the hierarchy lives in the transforms.
  std::vector<std::unique_ptr<GameObject>> objects_;
};

using SceneBuilder = std::function<void(Scene&)>;
// Starts one piece of a scene's background loading (an asset read, a decode).
using ScenePreload = std::function<std::shared_ptr<AsyncOperation>()>;

class SceneLoadOperation final : public AsyncOperation {
 public:
  // While false the load stops at progress 0.9 and the scene is not activated.
  bool allowSceneActivation = true;
  const std::string& sceneName() const { return sceneName_; }

 private:
  friend class SceneManager;
  explicit SceneLoadOperation(std::string name) : sceneName_(std::move(name)) {}
  std::string sceneName_;
  std::vector<std::shared_ptr<AsyncOperation>> preloads_;
  bool started_ = false;
};

class SceneManager {
 public:
  explicit SceneManager(Runtime& runtime);
  ~SceneManager();

  void Register(const std::string& name, SceneBuilder builder, std::vector<ScenePreload> preloads = {});
  bool IsRegistered(const std::string& name) const;

  // Replaces the loaded scenes with `name` at the start of the next frame.
  // False (with an error logged) for a name that is not registered.
  bool LoadScene(const std::string& name);
  // Null (with an error logged) for a name that is not registered.
  std::shared_ptr<SceneLoadOperation> LoadSceneAsync(const std::string& name);

  Scene& GetActiveScene() { return *scenes_.back(); }
  Scene& persistentScene() { return *persistent_; }
  // The loaded scenes, the keep-across-loads one last.
  std::vector<Scene*> loadedScenes() const;

  using SceneLoadedListener = std::function<void(Scene&)>;
  int AddSceneLoadedListener(SceneLoadedListener listener);
  void RemoveSceneLoadedListener(int id);
  // Called for each scene about to be unloaded by a load, while its objects still exist: what
  // must outlive the scene can move to the keep-across-loads scene here.
  int AddSceneUnloadingListener(SceneLoadedListener listener);
  void RemoveSceneUnloadingListener(int id);

  // Runtime: advances pending loads; called once at the start of each frame.
  void Update();
  // Runtime: unloads everything, the keep-across-loads scene included.
  void UnloadAll();

 private:
  struct Definition {
    SceneBuilder build;
    std::vector<ScenePreload> preloads;
  };
  void Activate(SceneLoadOperation& op);

  Runtime& runtime_;
  std::unordered_map<std::string, Definition> definitions_;
  std::vector<std::unique_ptr<Scene>> scenes_;  // active scene last
  std::unique_ptr<Scene> persistent_;
  std::vector<std::shared_ptr<SceneLoadOperation>> pending_;
  std::vector<std::pair<int, SceneLoadedListener>> listeners_;
  std::vector<std::pair<int, SceneLoadedListener>> unloadingListeners_;
  int nextListenerId_ = 1;
};

}  // namespace engine
