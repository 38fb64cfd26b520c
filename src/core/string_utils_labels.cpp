// SPDX-License-Identifier: MIT
// The scene-component half of StringUtils: labels named after their objects.
#include "core/string_utils.h"
#include "engine/core/game_object.h"
#include "engine/ui/text.h"

namespace kelvora {

void StringUtils::Start() {
  for (const auto& ref : tranlateText) {
    if (engine::Text* label = ref.get()) label->text = label->gameObject().name;
  }
}

}  // namespace kelvora
