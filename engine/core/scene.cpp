// SPDX-License-Identifier: MIT
#include "engine/core/scene.h"

#include <algorithm>

#include "engine/core/debug.h"
#include "engine/core/runtime.h"

namespace engine {

std::vector<GameObject*> Scene::GetRootGameObjects() const {
  std::vector<GameObject*> roots;
  for (auto& go : objects_) {
    if (!go->transform().parent()) roots.push_back(go.get());
  }
  return roots;
}

void Scene::MoveTree(GameObject& root, Scene& target) {
  if (&target == this) return;
  std::vector<GameObject*> tree{&root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (Transform* c : tree[i]->transform().children()) tree.push_back(&c->gameObject());
  }
  for (GameObject* go : tree) {
    auto it = std::find_if(objects_.begin(), objects_.end(), [&](auto& p) { return p.get() == go; });
    if (it == objects_.end()) continue;
    target.objects_.push_back(std::move(*it));
    objects_.erase(it);
    go->scene_ = &target;
  }
}

SceneManager::SceneManager(Runtime& runtime)
    : runtime_(runtime), persistent_(new Scene("DontDestroyOnLoad")) {
  scenes_.push_back(std::unique_ptr<Scene>(new Scene("Untitled")));
}

SceneManager::~SceneManager() = default;

void SceneManager::Register(const std::string& name, SceneBuilder builder, std::vector<ScenePreload> preloads) {
  definitions_[name] = Definition{std::move(builder), std::move(preloads)};
}

bool SceneManager::IsRegistered(const std::string& name) const { return definitions_.contains(name); }

bool SceneManager::LoadScene(const std::string& name) { return LoadSceneAsync(name) != nullptr; }

std::shared_ptr<SceneLoadOperation> SceneManager::LoadSceneAsync(const std::string& name) {
  if (!IsRegistered(name)) {
    Debug::LogError("Scene '" + name + "' couldn't be loaded because it is not registered");
    return nullptr;
  }
  auto op = std::shared_ptr<SceneLoadOperation>(new SceneLoadOperation(name));
  pending_.push_back(op);
  return op;
}

std::vector<Scene*> SceneManager::loadedScenes() const {
  std::vector<Scene*> out;
  for (auto& s : scenes_) out.push_back(s.get());
  out.push_back(persistent_.get());
  return out;
}

int SceneManager::AddSceneLoadedListener(SceneLoadedListener listener) {
  listeners_.emplace_back(nextListenerId_, std::move(listener));
  return nextListenerId_++;
}

void SceneManager::RemoveSceneLoadedListener(int id) {
  std::erase_if(listeners_, [id](auto& l) { return l.first == id; });
}

int SceneManager::AddSceneUnloadingListener(SceneLoadedListener listener) {
  unloadingListeners_.emplace_back(nextListenerId_, std::move(listener));
  return nextListenerId_++;
}

void SceneManager::RemoveSceneUnloadingListener(int id) {
  std::erase_if(unloadingListeners_, [id](auto& l) { return l.first == id; });
}

void SceneManager::Update() {
  // Loads run one after another, in the order they were asked for.
  while (!pending_.empty()) {
    auto op = pending_.front();
    const Definition& def = definitions_.at(op->sceneName());
    if (!op->started_) {
      op->started_ = true;
      for (auto& preload : def.preloads) {
        if (auto started = preload()) op->preloads_.push_back(std::move(started));
      }
    }
    std::size_t done = 0;
    for (auto& p : op->preloads_) done += p->isDone() ? 1 : 0;
    const float loaded = op->preloads_.empty() ? 1.0f : static_cast<float>(done) / op->preloads_.size();
    op->SetProgress(0.9f * loaded);
    if (done < op->preloads_.size() || !op->allowSceneActivation) return;
    pending_.erase(pending_.begin());
    Activate(*op);
  }
}

void SceneManager::Activate(SceneLoadOperation& op) {
  // Replace everything but the keep-across-loads scene. The old scenes stay
  // active while they unload, so objects made by their OnDestroy hooks go too.
  for (auto& scene : scenes_) {
    auto unloading = unloadingListeners_;
    for (auto& [id, listener] : unloading) listener(*scene);
    scene->loaded_ = false;
    while (!scene->objects_.empty()) {
      runtime_.DestroyImmediate(scene->objects_.front()->transform().root()->gameObject());
    }
  }
  scenes_.clear();
  scenes_.push_back(std::unique_ptr<Scene>(new Scene(op.sceneName())));
  Scene& scene = *scenes_.back();
  definitions_.at(op.sceneName()).build(scene);
  op.Finish();
  auto listeners = listeners_;
  for (auto& [id, listener] : listeners) listener(scene);
}

void SceneManager::UnloadAll() {
  pending_.clear();
  for (auto& scene : scenes_) {
    while (!scene->objects_.empty()) {
      runtime_.DestroyImmediate(scene->objects_.front()->transform().root()->gameObject());
    }
  }
  while (!persistent_->objects_.empty()) {
    runtime_.DestroyImmediate(persistent_->objects_.front()->transform().root()->gameObject());
  }
}

}  // namespace engine
