// SPDX-License-Identifier: MIT
// ThisPlatform: facts about the device the layout helpers ask for.
#pragma once

namespace kelvora {

class ThisPlatform {
 public:
  // No supported device has the notched layout these helpers were made for.
  static bool IsIphoneX() { return false; }
};

}  // namespace kelvora
