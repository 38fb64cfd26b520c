// SPDX-License-Identifier: MIT
// The sample controller of the state machine: four states, driven by hand.
#pragma once

#include "core/custom_fsm_manager.h"

namespace kelvora {

class FSMMSampleController final : public engine::Component {
 public:
  enum class ControllerState { Start = 0, Playing = 1, Pause = 2, Result = 3 };

  FSMMSampleController();

  CustomFSMManager* stateManager = nullptr;

  void Start() override;

  void StateMachineEnter_Start(ControllerState previous, const FsmOptions& options);
  void StateMachineExit_Start(ControllerState next, const FsmOptions& options);
  bool StateMachineUpdate_Start(float deltaTime);
};

template <>
struct EnumTraits<FSMMSampleController::ControllerState> {
  static constexpr const char* typeName = "ControllerState";
  static std::vector<std::pair<FSMMSampleController::ControllerState, std::string>> values() {
    using S = FSMMSampleController::ControllerState;
    return {{S::Start, "Start"}, {S::Playing, "Playing"}, {S::Pause, "Pause"}, {S::Result, "Result"}};
  }
};

}  // namespace kelvora
