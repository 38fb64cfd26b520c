// SPDX-License-Identifier: MIT
#include "audio/offset_calibration.h"

#include <algorithm>
#include <cmath>

#include "player/user_local_data.h"

namespace kelvora {

namespace {

double Median(std::vector<double> v) {
  const std::size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  const double upper = v[mid];
  if (v.size() % 2) return upper;
  return 0.5 * (upper + *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid)));
}

}  // namespace

OffsetCalibration::OffsetCalibration(double firstClick, double interval, double expectedDelay)
    : firstClick_(firstClick), interval_(interval > 0 ? interval : 0.5), expectedDelay_(expectedDelay) {}

std::optional<double> OffsetCalibration::AddTap(double clockTime) {
  // The click the player heard: clicks sound expectedDelay after the clock passes them.
  const double heard = clockTime - expectedDelay_;
  if (heard < firstClick_ - interval_ / 2) return std::nullopt;
  const double k = std::round((heard - firstClick_) / interval_);
  const double error = heard - (firstClick_ + k * interval_);
  errors_.push_back(error);
  return error;
}

std::optional<int> OffsetCalibration::SuggestedOffsetMs() const {
  if (static_cast<int>(errors_.size()) < kTapsNeeded) return std::nullopt;
  const double first = Median(errors_);
  std::vector<double> kept;
  for (double e : errors_) {
    if (std::fabs(e - first) <= kOutlier) kept.push_back(e);
  }
  if (static_cast<int>(kept.size()) < kTapsNeeded) return std::nullopt;
  const int ms = static_cast<int>(std::lround(Median(kept) * 1000.0));
  return std::clamp(ms, UserLocalData::kAudioOffsetMinMs, UserLocalData::kAudioOffsetMaxMs);
}

}  // namespace kelvora
