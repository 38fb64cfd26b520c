// SPDX-License-Identifier: MIT
// Text formatting helpers: durations, digit grouping, case-insensitive lookup.
#pragma once

#include <string>
#include <vector>

namespace kelvora {

class CommonFunction {
 public:
  // 3725 -> "1h 2m 5sec"; zero days, hours and minutes are left out, seconds never.
  static std::string getTimeFromSecond(long long time);
  // True when some element equals `str` ignoring letter case.
  static bool checkArrayContainString(const std::vector<std::string>& strs, const std::string& str);
  // Digit groups of three joined by the device culture's separator, no decimals.
  static std::string getNumberDot(double number);
  // Whole seconds as "HH:MM" of hours and minutes (hours may exceed 24).
  static std::string getTimeHHMM(long long seconds);
  // How long ago, in English: "just now", "5 minutes ago", "2 days ago".
  static std::string getTimeMessageAgo(long long secondsAgo);
  // Two decimals, invariant: 1.5 -> "1.50".
  static std::string getFloat(float value);
};

}  // namespace kelvora
