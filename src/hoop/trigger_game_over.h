// SPDX-License-Identifier: MIT
// TriggerGameOver: the miss zone below the hoop. A ball that reaches it
// without having scored is a missed ball; scored balls fall on through.
#pragma once

#include "engine/core/component.h"
#include "hoop/class_event.h"

namespace kelvora {

class TriggerGameOver final : public engine::Component {
 public:
  static inline ClassEvent<> OnBallMissed;
  void OnTriggerEnter(const engine::TriggerContact& other) override;
};

}  // namespace kelvora
