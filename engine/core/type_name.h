// SPDX-License-Identifier: MIT
// Readable class names (without namespaces) for log lines and object names.
#pragma once

#include <string>
#include <typeinfo>

namespace engine {

// "kelvora::GameConfig" -> "GameConfig"; template arguments are kept.
std::string ReadableTypeName(const std::type_info& type);

template <class T>
std::string TypeNameOf() {
  return ReadableTypeName(typeid(T));
}

}  // namespace engine
