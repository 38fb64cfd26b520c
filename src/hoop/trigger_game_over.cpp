// SPDX-License-Identifier: MIT
// TriggerGameOver: reports missed balls and lets scored ones fall through.
#include "hoop/trigger_game_over.h"

#include "engine/core/game_object.h"
#include "engine/physics/collider.h"
#include "hoop/hoop.h"

namespace kelvora {

void TriggerGameOver::OnTriggerEnter(const engine::TriggerContact& other) {
  engine::GameObject* go = other.gameObject.get();
  if (!go) return;
  Hoop* hoop = Hoop::instance.get();
  const std::uint64_t scored = hoop ? hoop->ballIDHasScored : 0;
  if (other.tag.find("Ball") != std::string::npos && go->GetInstanceID() != scored) {
    OnBallMissed.Raise();
    return;
  }
  for (engine::Collider* c : go->GetComponents<engine::Collider>()) c->isTrigger = true;
  if (hoop) hoop->ballIDHasScored = 0;
}

}  // namespace kelvora
