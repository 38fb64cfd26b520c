// SPDX-License-Identifier: MIT
// ImagePackLoader: a test component that shows "<data folder>/test.png" on its raw image at
// creation and logs whether it could.
#pragma once

#include "engine/core/component.h"

namespace kelvora {

class ImagePackLoader final : public engine::Component {
 public:
  void Start() override;
};

}  // namespace kelvora
