// SPDX-License-Identifier: MIT
// Keeps a recycling list and an optional vertical slider in step.
#include "ui/list_slider_link.h"

namespace kelvora {

void ListSliderLink::Connect(engine::RecyclingList* list, engine::Slider* slider) {
  Disconnect();
  state_ = std::make_shared<State>();
  state_->list = list;
  state_->slider = slider;
  std::shared_ptr<State> state = state_;
  if (list) {
    scrollListener_ = list->onScrolled.AddListener([state](float) {
      engine::RecyclingList* l = state->list.get();
      engine::Slider* s = state->slider.get();
      if (state->syncing || !l || !s || !l->scrollRect().vertical) return;
      state->syncing = true;
      s->SetValue(1 - l->normalizedScrollPosition());
      state->syncing = false;
    });
  }
  if (slider) {
    sliderListener_ = slider->onValueChanged.AddListener([state](float value) {
      engine::RecyclingList* l = state->list.get();
      if (state->syncing || !l) return;
      state->syncing = true;
      l->SetNormalizedScrollPosition(1 - value);
      state->syncing = false;
    });
  }
}

void ListSliderLink::Disconnect() {
  if (!state_) return;
  if (engine::RecyclingList* l = state_->list.get(); l && scrollListener_) l->onScrolled.RemoveListener(scrollListener_);
  if (engine::Slider* s = state_->slider.get(); s && sliderListener_) s->onValueChanged.RemoveListener(sliderListener_);
  scrollListener_ = sliderListener_ = 0;
  state_.reset();
}

}  // namespace kelvora
