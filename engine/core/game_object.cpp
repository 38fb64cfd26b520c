// SPDX-License-Identifier: MIT
#include "engine/core/game_object.h"

#include "engine/core/debug.h"
#include "engine/core/runtime.h"

namespace engine {

GameObject::GameObject(std::string n, Scene& scene) : name(std::move(n)), scene_(&scene) {}

GameObject::~GameObject() = default;

GameObject& GameObject::CreateWith(std::unique_ptr<Transform> transform, std::string name, Transform* parent) {
  auto& rt = Runtime::Get();
  Scene& scene = parent ? parent->gameObject().scene() : rt.scenes().GetActiveScene();
  auto owned = std::unique_ptr<GameObject>(new GameObject(std::move(name), scene));
  GameObject& go = *owned;
  scene.objects_.push_back(std::move(owned));
  go.Attach(std::move(transform));
  if (parent) go.transform().SetParent(parent, false);
  return go;
}

GameObject& GameObject::Create(std::string name, Transform* parent) {
  return CreateWith(std::unique_ptr<Transform>(new Transform()), std::move(name), parent);
}

GameObject& GameObject::CreateUI(std::string name, Transform* parent) {
  return CreateWith(std::unique_ptr<Transform>(new RectTransform()), std::move(name), parent);
}

GameObject* GameObject::Find(std::string_view name) {
  for (Scene* s : Runtime::Get().scenes().loadedScenes()) {
    for (auto& go : s->objects_) {
      if (go->activeInHierarchy_ && go->name == name) return go.get();
    }
  }
  return nullptr;
}

std::vector<GameObject*> GameObject::FindGameObjectsWithTag(std::string_view tag) {
  std::vector<GameObject*> out;
  for (Scene* s : Runtime::Get().scenes().loadedScenes()) {
    for (auto& go : s->objects_) {
      if (go->activeInHierarchy_ && go->tag == tag) out.push_back(go.get());
    }
  }
  return out;
}

std::string GameObject::ToString() const { return name + " (GameObject)"; }

void GameObject::Attach(std::unique_ptr<Component> component) {
  Component& c = *component;
  c.gameObject_ = this;
  if (auto* t = dynamic_cast<Transform*>(&c)) {
    if (transform_) {
      Debug::LogError("Can't add a second Transform to '" + name + "'");
      return;
    }
    transform_ = t;
  }
  components_.push_back(std::move(component));
  auto& rt = Runtime::Get();
  rt.RegisterComponent(&c);
  if (activeInHierarchy_) rt.ActivateComponent(c);
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  RefreshActiveInHierarchy();
}

void GameObject::RefreshActiveInHierarchy() {
  const Transform* p = transform_ ? transform_->parent() : nullptr;
  const bool now = activeSelf_ && (!p || p->gameObject().activeInHierarchy_);
  if (now != activeInHierarchy_) {
    activeInHierarchy_ = now;
    auto& rt = Runtime::Get();
    // Callbacks may add components; index, don't iterate.
    for (std::size_t i = 0; i < components_.size(); ++i) {
      Component& c = *components_[i];
      if (c.pendingDestroy()) continue;
      if (now) {
        rt.ActivateComponent(c);
      } else {
        rt.DeactivateComponent(c);
      }
    }
  }
  if (!transform_) return;
  const auto children = transform_->children();
  for (Transform* child : children) child->gameObject().RefreshActiveInHierarchy();
}

void Destroy(Object& object, float delaySeconds) { Runtime::Get().RequestDestroy(object, delaySeconds); }

void Destroy(Object* object, float delaySeconds) {
  if (object) Destroy(*object, delaySeconds);
}

void DontDestroyOnLoad(GameObject& object) {
  Transform* root = object.transform().root();
  GameObject& top = root->gameObject();
  Scene& persistent = Runtime::Get().scenes().persistentScene();
  if (&top.scene() != &persistent) top.scene().MoveTree(top, persistent);
}

}  // namespace engine
