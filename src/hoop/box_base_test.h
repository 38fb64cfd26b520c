// SPDX-License-Identifier: MIT
// BoxBaseTest: an empty component; the mode's scene carries it on the court floor.
#pragma once

#include "engine/core/component.h"

namespace kelvora {

class BoxBaseTest final : public engine::Component {};

}  // namespace kelvora
