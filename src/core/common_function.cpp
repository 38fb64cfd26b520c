// SPDX-License-Identifier: MIT
#include "core/common_function.h"

#include <fmt/format.h>

#include "engine/app/application.h"
#include "engine/core/text.h"

namespace kelvora {

std::string CommonFunction::getTimeFromSecond(long long t) {
  if (t < 0) t = 0;
  const long long d = t / 86400;
  const long long h = t / 3600 - 24 * d;
  const long long m = (t - 3600 * h) / 60 - 1440 * d;
  const long long s = (t % 86400) - 60 * m - 3600 * h;
  std::string out;
  if (t > 86399) out += std::to_string(d) + "d ";
  if (h > 0) out += std::to_string(h) + "h ";
  if (m > 0) out += std::to_string(m) + "m ";
  out += std::to_string(s) + "sec";
  return out;
}

bool CommonFunction::checkArrayContainString(const std::vector<std::string>& strs, const std::string& str) {
  const std::string needle = engine::text::ToLower(str);
  for (const auto& s : strs) {
    if (engine::text::ToLower(s) == needle) return true;
  }
  return false;
}

std::string CommonFunction::getNumberDot(double number) {
  return engine::text::FormatGrouped(number, engine::SystemInfo::numberGroupSeparator());
}

std::string CommonFunction::getTimeHHMM(long long seconds) {
  if (seconds < 0) seconds = 0;
  return fmt::format("{:02}:{:02}", seconds / 3600, (seconds % 3600) / 60);
}

std::string CommonFunction::getTimeMessageAgo(long long s) {
  auto unit = [](long long n, const char* name) {
    return std::to_string(n) + " " + name + (n == 1 ? "" : "s") + " ago";
  };
  if (s < 60) return "just now";
  if (s < 3600) return unit(s / 60, "minute");
  if (s < 86400) return unit(s / 3600, "hour");
  if (s < 30 * 86400) return unit(s / 86400, "day");
  if (s < 365 * 86400) return unit(s / (30 * 86400), "month");
  return unit(s / (365 * 86400), "year");
}

std::string CommonFunction::getFloat(float value) { return fmt::format("{:.2f}", value); }

}  // namespace kelvora
