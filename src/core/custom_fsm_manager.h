// SPDX-License-Identifier: MIT
// An enumeration-driven state machine on a scene object. The controlling
// component's handlers are found by name — "StateMachineEnter_" / "Exit_" /
// "Update_" + state name — in a table each controller class registers
// (FsmMethodRegistry), searching the class first and then its bases.
#pragma once

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/debug.h"
#include "engine/core/game_object.h"
#include "engine/core/type_name.h"

namespace kelvora {

using FsmOptions = std::unordered_map<std::string, std::any>;

// The names of an enumeration's values, which the game declares per state type:
//   template <> struct EnumTraits<MyState> {
//     static constexpr const char* typeName = "MyState";
//     static std::vector<std::pair<MyState, std::string>> values() { ... }
//   };
template <class E>
struct EnumTraits;

// Controller classes list their handler operations here, by name, with their
// real signatures; the state machine checks each signature when it binds.
class FsmMethodRegistry {
 public:
  struct MethodInfo {
    std::type_index signature;  // typeid of the plain function type, e.g. void(State, const FsmOptions&)
    std::string signatureText;
    std::any invoker;  // std::function<R(engine::Component&, Args...)>
  };

  template <class C>
  class ClassEntry {
   public:
    explicit ClassEntry(std::unordered_map<std::string, MethodInfo>& methods) : methods_(methods) {}
    template <class R, class... A>
    ClassEntry& Method(const std::string& name, R (C::*fn)(A...)) {
      std::function<R(engine::Component&, A...)> call = [fn](engine::Component& self, A... args) -> R {
        return (static_cast<C&>(self).*fn)(std::forward<A>(args)...);
      };
      methods_.insert_or_assign(
          name, FsmMethodRegistry::MethodInfo{typeid(R(A...)), engine::ReadableTypeName(typeid(R(A...))), call});
      return *this;
    }

   private:
    std::unordered_map<std::string, FsmMethodRegistry::MethodInfo>& methods_;
  };

  // Registers class C under its type name, with the name of its base class
  // whose handlers it inherits (empty for none).
  template <class C>
  static ClassEntry<C> Class(const std::string& baseClassName = "") {
    auto& e = Classes()[engine::TypeNameOf<C>()];
    e.baseName = baseClassName;
    return ClassEntry<C>(e.methods);
  }

  // The method `name` of class `className` or its nearest base that has it.
  static const MethodInfo* Find(const std::string& className, const std::string& name);

 private:
  struct Entry {
    std::string baseName;
    std::unordered_map<std::string, MethodInfo> methods;
  };
  static std::unordered_map<std::string, Entry>& Classes();
};

class CustomFSMManager final : public engine::Component {
 public:
  using TransitionHandler = std::function<void(int state, const FsmOptions& options)>;
  using UpdateHandler = std::function<bool(float deltaTime)>;

  std::string fsmName;
  std::any _state;  // the current state, as a value of the state enumeration
  int state = 0;
  float currentStateTime = 0;
  bool autoUpdate = false;
  bool stopUpdate = false;
  std::unordered_map<int, TransitionHandler> enterLookup;
  std::unordered_map<int, TransitionHandler> exitLookup;
  std::unordered_map<int, UpdateHandler> updateLookup;
  std::string enumTypeName;
  std::string componentName;

  // Binds the machine to the state enumeration E and the controlling
  // component named `comp` on this object.
  template <class E>
  void Initialize(const std::string& comp, bool autoUpdate);

  template <class E>
  void StateMachineChange(E next, const FsmOptions& options = {});

  template <class E>
  E currentState() const {
    const E* e = std::any_cast<E>(&_state);
    return e ? *e : E{};
  }

  // One update step, only when autoUpdate is false.
  void StateMachineUpdate(float deltaTime);
  void SetStopUpdate(bool stop) { stopUpdate = stop; }

  void Update() override;

 private:
  void Step(float deltaTime);
  engine::Component* FindController() const;
  template <class E>
  void BuildTables();

  std::function<void()> rebuild_;
};

// ---- templates ----

template <class E>
void CustomFSMManager::Initialize(const std::string& comp, bool autoUpdateValue) {
  fsmName = comp + "FSM";
  enumTypeName = EnumTraits<E>::typeName;
  componentName = comp;
  autoUpdate = autoUpdateValue;
  const auto values = EnumTraits<E>::values();
  _state = values.empty() ? E{} : values.front().first;
  state = 0;
  rebuild_ = [this] { BuildTables<E>(); };
  BuildTables<E>();
}

template <class E>
void CustomFSMManager::BuildTables() {
  enterLookup.clear();
  exitLookup.clear();
  updateLookup.clear();
  engine::Component* controller = FindController();
  engine::Ref<engine::Component> target(controller);
  using Transition = void(E, const FsmOptions&);
  using Updater = bool(float);
  auto bind = [&](const std::string& name, std::type_index wanted, const std::string& wantedText) -> const std::any* {
    if (!controller) return nullptr;
    const FsmMethodRegistry::MethodInfo* m = FsmMethodRegistry::Find(componentName, name);
    if (!m) return nullptr;
    if (m->signature != wanted) {
      engine::Debug::LogError("CustomFSMManager::CreateDelegate method not compatible " + name + " " + "expected " +
                              wantedText + " but " + componentName + " declares " + m->signatureText);
      return nullptr;
    }
    return &m->invoker;
  };
  for (const auto& [value, valueName] : EnumTraits<E>::values()) {
    const int key = static_cast<int>(value);
    for (int which = 0; which < 2; ++which) {
      const std::string name = (which == 0 ? "StateMachineEnter_" : "StateMachineExit_") + valueName;
      TransitionHandler handler = [](int, const FsmOptions&) {};
      if (const std::any* inv = bind(name, typeid(Transition), engine::ReadableTypeName(typeid(Transition)))) {
        auto call = std::any_cast<std::function<void(engine::Component&, E, const FsmOptions&)>>(*inv);
        handler = [call, target](int other, const FsmOptions& options) {
          if (engine::Component* c = target.get()) call(*c, static_cast<E>(other), options);
        };
      }
      (which == 0 ? enterLookup : exitLookup)[key] = std::move(handler);
    }
    const std::string name = "StateMachineUpdate_" + valueName;
    UpdateHandler handler = [](float) { return false; };
    if (const std::any* inv = bind(name, typeid(Updater), engine::ReadableTypeName(typeid(Updater)))) {
      auto call = std::any_cast<std::function<bool(engine::Component&, float)>>(*inv);
      handler = [call, target](float dt) {
        engine::Component* c = target.get();
        return c ? call(*c, dt) : false;
      };
    }
    updateLookup[key] = std::move(handler);
  }
}

template <class E>
void CustomFSMManager::StateMachineChange(E next, const FsmOptions& options) {
  const int nextKey = static_cast<int>(next);
  // The exit handler learns which state comes next; the enter handler which one came before.
  if (auto it = exitLookup.find(state); it != exitLookup.end()) it->second(nextKey, options);
  const int previous = state;
  _state = next;
  state = nextKey;
  currentStateTime = 0;
  if (auto it = enterLookup.find(state); it != enterLookup.end()) it->second(previous, options);
}

}  // namespace kelvora
