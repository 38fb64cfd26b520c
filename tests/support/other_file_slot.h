// SPDX-License-Identifier: MIT
// A runtime slot whose type is a file-local helper named like one in the lifecycle test: the
// two must be two slots.
#pragma once

namespace kelvora::testing {

// This file's `HeldValue` slot of the current runtime.
int& OtherFileHeldValue();

}  // namespace kelvora::testing
