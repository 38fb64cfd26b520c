// SPDX-License-Identifier: MIT
// The two-state tab label.
#include "songs/tab_header.h"

namespace kelvora {

void TabHeader::setActive(bool isActive) {
  active = isActive;
  if (engine::GameObject* on = objActive.get()) on->SetActive(isActive);
  if (engine::GameObject* off = objInActive.get()) off->SetActive(!isActive);
}

void TabHeader::Start() { setActive(active); }

}  // namespace kelvora
