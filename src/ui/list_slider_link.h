// SPDX-License-Identifier: MIT
// Keeps a recycling list and an optional vertical slider in step, the slider reading like a
// scroll bar: 1 at the top of the list, 0 at its end.
#pragma once

#include <memory>

#include "engine/core/object.h"
#include "engine/ui/recycling_list.h"
#include "engine/ui/selectable.h"

namespace kelvora {

class ListSliderLink {
 public:
  // Either may be null; listeners read the objects through handles, so either may go first.
  void Connect(engine::RecyclingList* list, engine::Slider* slider);
  void Disconnect();

 private:
  struct State {
    engine::Ref<engine::RecyclingList> list;
    engine::Ref<engine::Slider> slider;
    bool syncing = false;  // a change made by the link is not echoed back
  };
  std::shared_ptr<State> state_;
  int scrollListener_ = 0;
  int sliderListener_ = 0;
};

}  // namespace kelvora
