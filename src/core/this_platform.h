// SPDX-License-Identifier: MIT
// ThisPlatform: facts about the device the layout helpers ask for.
#pragma once

namespace kelvora {

class ThisPlatform {
 public:
  // The system the game was built for, as the backend records it with each score.
  static constexpr const char* Name() {
#if defined(__ANDROID__)
    return "Android";
#elif defined(__APPLE__)
    return "Apple";
#elif defined(_WIN32)
    return "Windows";
#elif defined(__linux__)
    return "Linux";
#else
    return "Other";
#endif
  }
  // No supported device has the notched layout these helpers were made for.
  static bool IsIphoneX() { return false; }
};

}  // namespace kelvora
