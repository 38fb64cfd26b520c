// SPDX-License-Identifier: MIT
#include "support/other_file_slot.h"

#include "engine/core/runtime.h"

namespace kelvora::testing {

namespace {
struct HeldValue {
  int value = 0;
};
}  // namespace

int& OtherFileHeldValue() { return engine::Runtime::Get().Slot<HeldValue>().value; }

}  // namespace kelvora::testing
