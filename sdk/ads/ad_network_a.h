// SPDX-License-Identifier: MIT
// Ad network A: banner views, interstitials and the one shared rewarded-video
// object, each with its events. Every event is raised on the main thread in a
// frame after the call that caused it; the ads come from the shared simulator.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/ads/ad_simulator.h"
#include "sdk/common/event.h"

namespace kelvora::sdk {

// What a load asks for. Test devices only mark the request (the simulator
// serves test ads to everyone).
struct AdRequest {
  // The id that marks the simulator (a desktop run) as a test device.
  static constexpr const char* kTestDeviceSimulator = "SIMULATOR";
  std::vector<std::string> testDevices;
  AdRequest& AddTestDevice(std::string id) {
    testDevices.push_back(std::move(id));
    return *this;
  }
};

struct AdSize {
  int width = 320;  // density-independent units
  int height = 50;
  static AdSize Banner() { return {320, 50}; }
};

enum class AdPosition { Top, Bottom };

struct Reward {
  std::string type;
  double amount = 0;
};

class AdNetworkA;

// A banner ad. Made by AdNetworkA::CreateBanner; shown by default, visible
// once loaded. Hide and Show only change visibility; Destroy ends it.
class BannerView : public std::enable_shared_from_this<BannerView> {
 public:
  struct PassKey {
   private:
    friend class AdNetworkA;
    PassKey() = default;
  };
  BannerView(PassKey, std::weak_ptr<AdSimulator> simulator, std::string adUnitId, AdSize size, AdPosition position);

  // A load replaces one still in progress. A failed refresh keeps the ad
  // already loaded on screen.
  void LoadAd(const AdRequest& request);
  void Show();
  void Hide();
  void Destroy();

  bool isLoaded() const { return loaded_; }
  bool isVisible() const { return loaded_ && shown_ && !destroyed_; }
  bool isDestroyed() const { return destroyed_; }
  const std::string& adUnitId() const { return adUnitId_; }
  AdSize size() const { return size_; }
  AdPosition position() const { return position_; }
  int loadsRequested() const { return loadsRequested_; }

  Event<> OnAdLoaded;
  Event<std::string> OnAdFailedToLoad;  // the network's message

 private:
  std::weak_ptr<AdSimulator> simulator_;
  std::string adUnitId_;
  AdSize size_;
  AdPosition position_;
  bool loaded_ = false;
  bool shown_ = true;
  bool destroyed_ = false;
  CallQueue::Token pendingLoad_ = 0;
  int loadsRequested_ = 0;
};

// A full-screen interstitial: load once, show once; make a new one for the next.
class InterstitialAd : public std::enable_shared_from_this<InterstitialAd> {
 public:
  struct PassKey {
   private:
    friend class AdNetworkA;
    PassKey() = default;
  };
  InterstitialAd(PassKey, std::weak_ptr<AdSimulator> simulator, std::string adUnitId);

  // Ignored (with a warning) while loading, once loaded, and after it was shown.
  void LoadAd(const AdRequest& request);
  bool IsLoaded() const { return loaded_ && !shown_; }
  // Needs a loaded ad (else a warning and nothing). The card opens on a later
  // frame; closing it, or the ad failing to play, raises OnAdClosed.
  void Show();
  void Destroy();
  const std::string& adUnitId() const { return adUnitId_; }

  Event<> OnAdLoaded;
  Event<std::string> OnAdFailedToLoad;
  Event<> OnAdOpening;
  Event<> OnAdClosed;

 private:
  std::weak_ptr<AdSimulator> simulator_;
  std::string adUnitId_;
  bool loading_ = false;
  bool loaded_ = false;
  bool shown_ = false;
  bool destroyed_ = false;
};

// The network's single rewarded-video object (AdNetworkA::rewardBasedVideo).
// A load gives one video; showing it uses it up. Per shown video the events
// are OnAdOpening, then OnAdRewarded when it was watched to the end, then
// OnAdClosed — always exactly one OnAdClosed, also when it failed to play.
class RewardBasedVideoAd : public std::enable_shared_from_this<RewardBasedVideoAd> {
 public:
  struct PassKey {
   private:
    friend class AdNetworkA;
    PassKey() = default;
  };
  RewardBasedVideoAd(PassKey, std::weak_ptr<AdSimulator> simulator);

  // Ignored while a load is in progress or a video is loaded.
  void LoadAd(const AdRequest& request, const std::string& adUnitId);
  bool IsLoaded() const { return loaded_; }
  // Needs a loaded video (else a warning and nothing).
  void Show();
  const std::string& adUnitId() const { return adUnitId_; }

  Event<> OnAdLoaded;
  Event<std::string> OnAdFailedToLoad;
  Event<> OnAdOpening;
  Event<Reward> OnAdRewarded;
  Event<> OnAdClosed;

 private:
  std::weak_ptr<AdSimulator> simulator_;
  std::string adUnitId_;
  bool loading_ = false;
  bool loaded_ = false;
};

class AdNetworkA {
 public:
  // Shown on the ad card.
  static constexpr const char* kName = "Ad network A";
  // The network's name in analytics ad events.
  static constexpr const char* kAnalyticsName = "network_a";

  explicit AdNetworkA(std::shared_ptr<AdSimulator> simulator);

  // Records the application id (loads work without it, as on a device).
  void Initialize(const std::string& appId);
  bool isInitialized() const { return initialized_; }
  const std::string& appId() const { return appId_; }
  // 0..1; the simulated ads are silent, the value is kept for the game to read.
  void SetAppVolume(float volume);
  float appVolume() const { return volume_; }

  std::shared_ptr<BannerView> CreateBanner(const std::string& adUnitId, AdSize size, AdPosition position);
  std::shared_ptr<InterstitialAd> CreateInterstitial(const std::string& adUnitId);
  RewardBasedVideoAd& rewardBasedVideo() { return *rewarded_; }

  // True while one of its banners is loaded and shown.
  bool bannerVisible() const;

 private:
  std::shared_ptr<AdSimulator> simulator_;
  std::shared_ptr<RewardBasedVideoAd> rewarded_;
  std::vector<std::weak_ptr<BannerView>> banners_;
  std::string appId_;
  bool initialized_ = false;
  float volume_ = 1;
};

}  // namespace kelvora::sdk
