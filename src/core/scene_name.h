// SPDX-License-Identifier: MIT
// SceneName: the scenes the game changes to by value; a value's scene is the one of its name.
#pragma once

#include <string_view>

namespace kelvora {

enum class SceneName { SceneLoading = 0, SceneHome = 1, SceneGame = 2, SceneResult = 3 };

constexpr std::string_view SceneNameOf(SceneName value) {
  switch (value) {
    case SceneName::SceneLoading: return "SceneLoading";
    case SceneName::SceneHome: return "SceneHome";
    case SceneName::SceneGame: return "SceneGame";
    case SceneName::SceneResult: return "SceneResult";
  }
  return "";
}

}  // namespace kelvora
