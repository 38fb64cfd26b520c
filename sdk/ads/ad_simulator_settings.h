// SPDX-License-Identifier: MIT
// Settings of the simulated ad networks: fill rate per format, load delay,
// what the simulated viewer does with a full-screen ad, and the RNG seed.
// Read from the `--ads` flag ("always", "fill=1,delay=0.5,watch=1", presets
// and keys mixed left to right) or from a JSON object with the same keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/result.h"

namespace kelvora::sdk {

enum class AdFormat { Banner, Interstitial, RewardedVideo };

// What the simulated viewer does once a full-screen ad is on screen.
enum class ViewerAction {
  WatchToEnd,  // the countdown runs out, then the viewer closes the ad
  CloseEarly,  // the viewer closes it before the countdown ends
  FailToPlay,  // the ad breaks before it is seen
};

struct AdSimulatorSettings {
  // Chance (0..1) that a load request gets an ad.
  double bannerFill = 0.95;
  double interstitialFill = 0.9;
  double rewardedFill = 0.85;
  // Seconds a load takes, drawn uniformly from [min, max].
  double loadDelayMin = 0.5;
  double loadDelayMax = 2.5;
  // Relative weights of the viewer's actions (need not sum to 1).
  double watchWeight = 0.8;
  double closeEarlyWeight = 0.15;
  double failWeight = 0.05;
  // Seconds of a full-screen ad's countdown.
  double adLength = 5;
  // Seconds the viewer takes to press close after the countdown ends.
  double closeDelay = 0.5;
  // False: nothing is simulated on the card; it waits for the player's close
  // press (the reward counts only after the countdown).
  bool simulatedViewer = true;
  std::uint64_t seed = 1;

  double Fill(AdFormat format) const;
  bool operator==(const AdSimulatorSettings&) const = default;

  // Bounds: fills 0..1, delays 0..60 s with min <= max, weights >= 0 with a
  // positive sum, length 0.1..120 s, close delay 0..60 s; the first one broken otherwise.
  engine::Status Validate() const;

  // The default mix: most loads fill, most viewers watch to the end.
  static AdSimulatorSettings Realistic() { return {}; }
  // "always", "never", "realistic", "close-early", "fail"; empty when unknown.
  static std::optional<AdSimulatorSettings> Preset(std::string_view name);

  // Parses the flag form: comma-separated presets and key=value pairs
  // applied left to right over `base`. Keys: fill (every format), banner,
  // interstitial, rewarded (fill per format), delay (fixed), delay_min,
  // delay_max, watch, close, fail (viewer weights), length, close_delay,
  // viewer (auto | player), seed. Viewer weights that are given make up the
  // whole mix ("watch=1": everyone watches). Bad input fails with the reason.
  static engine::Result<AdSimulatorSettings> Parse(std::string_view text,
                                                   const AdSimulatorSettings& base = Realistic());
  // The same keys as JSON members ("preset" applied first, numbers as
  // numbers, "viewer" as a string); unknown members are rejected.
  static engine::Result<AdSimulatorSettings> FromJson(const nlohmann::json& json,
                                                      const AdSimulatorSettings& base = Realistic());
  // The flag form of these settings (every key), for the log.
  std::string ToString() const;
};

}  // namespace kelvora::sdk
