// SPDX-License-Identifier: MIT
// ObjectResolver: builds one object of every registered, concrete subclass of
// a base type, with a list of constructor arguments.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "engine/core/debug.h"
#include "engine/core/type_name.h"

namespace kelvora {

class ObjectResolver {
 public:
  using Arguments = std::vector<std::any>;

  // Lists Derived as a subclass of Base, constructible from CtorArgs. The
  // registry keeps registration order.
  template <class Base, class Derived, class... CtorArgs>
  static void Register() {
    static_assert(std::is_base_of_v<Base, Derived>, "Derived must derive from Base");
    static_assert(!std::is_abstract_v<Derived>, "abstract classes cannot be resolved");
    Entries<Base>().push_back({engine::TypeNameOf<Derived>(), [](const Arguments& args) -> std::unique_ptr<Base> {
                                 auto unpacked = Unpack<CtorArgs...>(args, std::index_sequence_for<CtorArgs...>{});
                                 if (!unpacked) return nullptr;
                                 return std::apply(
                                     [](auto&&... a) { return std::make_unique<Derived>(std::move(a)...); },
                                     std::move(*unpacked));
                               }});
  }

  // One object of each registered subclass of T, in registration order. A
  // subclass whose constructor does not take these arguments is skipped with
  // an error.
  template <class T>
  static std::vector<std::unique_ptr<T>> Resolve(const Arguments& constructorArgs = {}) {
    std::vector<std::unique_ptr<T>> out;
    for (auto& e : Entries<T>()) {
      if (auto made = e.make(constructorArgs)) {
        out.push_back(std::move(made));
      } else {
        engine::Debug::LogError("ObjectResolver: no constructor of " + e.name + " takes these arguments");
      }
    }
    return out;
  }

 private:
  template <class T>
  struct Entry {
    std::string name;
    std::function<std::unique_ptr<T>(const Arguments&)> make;
  };
  template <class T>
  static std::vector<Entry<T>>& Entries() {
    static std::vector<Entry<T>> entries;
    return entries;
  }
  template <class... A, std::size_t... I>
  static std::optional<std::tuple<A...>> Unpack(const Arguments& args, std::index_sequence<I...>) {
    if (args.size() != sizeof...(A)) return std::nullopt;
    if (!((args[I].type() == typeid(A)) && ... && true)) return std::nullopt;
    return std::tuple<A...>(std::any_cast<A>(args[I])...);
  }
};

}  // namespace kelvora
