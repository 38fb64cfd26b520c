// SPDX-License-Identifier: MIT
#include "core/fsm_sample_controller.h"

namespace kelvora {

FSMMSampleController::FSMMSampleController() {
  static const bool registered = [] {
    FsmMethodRegistry::Class<FSMMSampleController>()
        .Method("StateMachineEnter_Start", &FSMMSampleController::StateMachineEnter_Start)
        .Method("StateMachineExit_Start", &FSMMSampleController::StateMachineExit_Start)
        .Method("StateMachineUpdate_Start", &FSMMSampleController::StateMachineUpdate_Start);
    return true;
  }();
  (void)registered;
}

void FSMMSampleController::Start() {
  stateManager = &gameObject().AddComponent<CustomFSMManager>();
  stateManager->Initialize<ControllerState>("FSMMSampleController", false);
  stateManager->StateMachineChange(ControllerState::Start);
}

void FSMMSampleController::StateMachineEnter_Start(ControllerState, const FsmOptions&) {}
void FSMMSampleController::StateMachineExit_Start(ControllerState, const FsmOptions&) {}
bool FSMMSampleController::StateMachineUpdate_Start(float) { return true; }

}  // namespace kelvora
