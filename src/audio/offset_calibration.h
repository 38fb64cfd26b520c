// SPDX-License-Identifier: MIT
// OffsetCalibration: the player's audio offset found from taps on a steady click track. Each
// tap is taken on the song player's clock and set against the nearest click; the game already
// expects to hear a click `expectedDelay` after its clock passes it (the device's delay), so
// what is left over is the player's offset. The suggestion is the mean of those errors once
// taps far from their median (a missed click, a double tap) are set aside. A steady tapper is
// done after kTapsWanted taps; one whose taps spread is asked for more, until the mean is known
// to within a millisecond or two or kTapsMost taps have come.
#pragma once

#include <optional>
#include <vector>

namespace kelvora {

class OffsetCalibration {
 public:
  static constexpr int kTapsWanted = 16;
  static constexpr int kTapsMost = 48;
  // Taps further than this from the median are set aside (seconds).
  static constexpr double kOutlier = 0.08;
  // At least this many taps must be left for a suggestion.
  static constexpr int kTapsNeeded = 8;
  // Done once the mean's standard error, on a spread taken generously (a few taps can look
  // tighter than the tapper is), is within this (seconds).
  static constexpr double kSettled = 0.0016;
  static constexpr double kSpreadMargin = 1.4;

  // Clicks at `firstClick` + k × `interval` on the song player's clock (seconds).
  OffsetCalibration(double firstClick, double interval, double expectedDelay);

  // A tap at `clockTime` (the song player's position when the tap came). Taps before the first
  // click's half interval are ignored. Returns the tap's error in seconds.
  std::optional<double> AddTap(double clockTime);
  int taps() const { return static_cast<int>(errors_.size()); }
  // How many taps this session needs, as far as the taps so far tell: kTapsWanted, more while
  // they spread, never more than kTapsMost.
  int tapsWanted() const;
  bool complete() const { return taps() >= tapsWanted(); }
  // The offset to store, in whole milliseconds within the preference's bounds; none while fewer
  // than kTapsNeeded taps agree.
  std::optional<int> SuggestedOffsetMs() const;
  void Reset() { errors_.clear(); }

 private:
  double firstClick_;
  double interval_;
  // The errors within kOutlier of their median.
  std::vector<double> Agreeing() const;

  double expectedDelay_;
  std::vector<double> errors_;
};

}  // namespace kelvora
