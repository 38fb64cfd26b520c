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

std::vector<double> OffsetCalibration::Agreeing() const {
  std::vector<double> kept;
  if (errors_.empty()) return kept;
  const double median = Median(errors_);
  for (double e : errors_) {
    if (std::fabs(e - median) <= kOutlier) kept.push_back(e);
  }
  return kept;
}

int OffsetCalibration::tapsWanted() const {
  if (taps() < kTapsWanted) return kTapsWanted;
  const std::vector<double> kept = Agreeing();
  if (static_cast<int>(kept.size()) < kTapsNeeded) return kTapsMost;
  const auto n = static_cast<double>(kept.size());
  double mean = 0, squares = 0;
  for (double e : kept) mean += e / n;
  for (double e : kept) squares += (e - mean) * (e - mean);
  const double spread = kSpreadMargin * std::sqrt(squares / (n - 1));
  // Agreeing taps for the standard error spread/sqrt(n) to come within kSettled, with the taps
  // set aside counted on top.
  const double agreeing = std::ceil((spread / kSettled) * (spread / kSettled));
  const double wanted = agreeing + static_cast<double>(errors_.size() - kept.size());
  return static_cast<int>(std::clamp(wanted, static_cast<double>(kTapsWanted), static_cast<double>(kTapsMost)));
}

std::optional<int> OffsetCalibration::SuggestedOffsetMs() const {
  if (static_cast<int>(errors_.size()) < kTapsNeeded) return std::nullopt;
  const std::vector<double> kept = Agreeing();
  if (static_cast<int>(kept.size()) < kTapsNeeded) return std::nullopt;
  double mean = 0;
  for (double e : kept) mean += e / static_cast<double>(kept.size());
  const int ms = static_cast<int>(std::lround(mean * 1000.0));
  return std::clamp(ms, UserLocalData::kAudioOffsetMinMs, UserLocalData::kAudioOffsetMaxMs);
}

}  // namespace kelvora
