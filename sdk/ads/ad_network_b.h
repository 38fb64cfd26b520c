// SPDX-License-Identifier: MIT
// Ad network B: initialises by itself, keeps its placements loaded, and shows
// a placement with one result (finished, skipped or failed) delivered on the
// main thread in a later frame. Backed by the shared ad simulator.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "sdk/ads/ad_simulator.h"

namespace kelvora::sdk {

enum class ShowResult { Finished, Skipped, Failed };

std::string_view ShowResultName(ShowResult result);

class AdNetworkB {
 public:
  static constexpr const char* kName = "Ad network B";
  static constexpr const char* kAnalyticsName = "network_b";
  // The placement used when none is named: an interstitial video.
  static constexpr const char* kDefaultPlacement = "video";
  static constexpr const char* kRewardedPlacement = "rewardedVideo";
  // A placement that found no ad tries again after this many seconds.
  static constexpr double kRetrySeconds = 5;

  explicit AdNetworkB(std::shared_ptr<AdSimulator> simulator);
  ~AdNetworkB();
  AdNetworkB(const AdNetworkB&) = delete;
  AdNetworkB& operator=(const AdNetworkB&) = delete;

  // Starts initialising (done after a load delay), then loads every
  // placement. Later calls do nothing.
  void Initialize(const std::string& gameId, bool testMode);
  bool isInitialized() const { return initialized_; }
  const std::string& gameId() const { return gameId_; }

  // Empty id: the default placement. Unknown placements are never ready.
  bool IsReady(std::string_view placementId = {}) const;
  // Shows a ready placement; the result arrives on a later frame. A placement
  // that is not ready (or unknown, or before initialisation) gives Failed.
  void Show(std::string_view placementId = {}, std::function<void(ShowResult)> onResult = {});

 private:
  struct Placement {
    AdFormat format;
    bool ready = false;
    bool loading = false;
  };
  void LoadPlacement(const std::string& id, double extraDelay);
  void Deliver(std::function<void(ShowResult)> onResult, ShowResult result);

  std::shared_ptr<AdSimulator> simulator_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // guards deliveries after destruction
  std::map<std::string, Placement, std::less<>> placements_;
  std::string gameId_;
  bool initializing_ = false;
  bool initialized_ = false;
};

}  // namespace kelvora::sdk
