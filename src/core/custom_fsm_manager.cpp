// SPDX-License-Identifier: MIT
#include "core/custom_fsm_manager.h"

#include "engine/core/runtime.h"

namespace kelvora {

std::unordered_map<std::string, FsmMethodRegistry::Entry>& FsmMethodRegistry::Classes() {
  static std::unordered_map<std::string, Entry> classes;
  return classes;
}

const FsmMethodRegistry::MethodInfo* FsmMethodRegistry::Find(const std::string& className, const std::string& name) {
  auto& classes = Classes();
  std::string current = className;
  // Bounded walk, so a registration mistake that loops cannot hang the game.
  for (int depth = 0; depth < 32 && !current.empty(); ++depth) {
    auto it = classes.find(current);
    if (it == classes.end()) return nullptr;
    if (auto m = it->second.methods.find(name); m != it->second.methods.end()) return &m->second;
    current = it->second.baseName;
  }
  return nullptr;
}

engine::Component* CustomFSMManager::FindController() const {
  for (auto& c : gameObject().components()) {
    if (!c->pendingDestroy() && c->TypeName() == componentName) return c.get();
  }
  return nullptr;
}

void CustomFSMManager::Step(float deltaTime) {
  if (!updateLookup.contains(state) && rebuild_) rebuild_();
  auto it = updateLookup.find(state);
  const bool holdsClock = it != updateLookup.end() && it->second(deltaTime);
  if (!holdsClock) currentStateTime += deltaTime;
}

void CustomFSMManager::StateMachineUpdate(float deltaTime) {
  if (!autoUpdate) Step(deltaTime);
}

void CustomFSMManager::Update() {
  if (!stopUpdate && autoUpdate) Step(engine::Time::deltaTime());
}

}  // namespace kelvora
