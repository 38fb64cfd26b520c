// SPDX-License-Identifier: MIT
// AdsManager: the banner, the interstitial gate with its choice between ad networks A and B,
// and rewarded videos whose many network events end in exactly one callback per request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "core/singleton.h"

namespace kelvora::sdk {
class BannerView;
class InterstitialAd;
class RewardBasedVideoAd;
}  // namespace kelvora::sdk

namespace kelvora {

class AdsManager : public SceneSingleton<AdsManager> {
 public:
  // Network B's placement for rewarded videos (its interstitial uses the default placement).
  static constexpr const char* kRewardedPlacement = "rewardedVideo";
  // Network A's application volume while its ads play (0..1).
  static constexpr float kAdsVolume = 0.5f;

  std::shared_ptr<sdk::BannerView> bannerView;  // made on the first banner request
  bool isShowBanner = false;
  std::shared_ptr<sdk::InterstitialAd> interstitial;  // replaced after each one shown
  sdk::RewardBasedVideoAd* rewardBasedVideo = nullptr;  // the network's shared object
  bool rewardBasedEventHandlersSet = false;
  bool rewardAdsSuccess = false;
  // Seconds since application start when an interstitial was last let through; 0 at start.
  float lastTimeShowAdsFullVideo = 0;
  std::function<void()> adsRewardSuccessCb;
  std::function<void()> adsRewardFailCb;
  // Network B has put an ad on screen at least once in this process.
  bool isUnityAdsShown = false;

  // Once per launch: network A, the banner, the first interstitial and rewarded video.
  void Init();

  // The interstitial gate: the interval since the last one, then the run count.
  bool CanShowAdsFullVideo() const;
  // Runs `callback` only when the gate lets the request through: true when an ad went on
  // screen, false when neither network had one ready.
  void CheckAndShowAds(std::function<void(bool)> callback);
  // The same without a callback.
  void ShowAds();

  // Exactly one of the two runs, once (either may be empty). A request made while another is
  // pending replaces it: the earlier request's callbacks are dropped unrun.
  void ShowRewardedAd(std::function<void()> successCb, std::function<void()> failCb);
  // A rewarded request is waiting for its outcome.
  bool isRewardPending() const { return static_cast<bool>(pending_); }

  void showBannerView();
  void hideBannerView();
  // Network A's interstitial is loaded.
  bool isAdmobReady() const;

  void RequestBanner();
  void RequestInterstitial();
  void RequestRewardBasedVideo();

  // Fixes the draws of the network choice (by default seeded from the clock).
  void SetRandomSeed(std::uint32_t seed) { random_.seed(seed); }

  void Awake() override;

 private:
  enum class RewardSource { None, NetworkA, NetworkB };
  struct PendingReward {
    std::uint64_t id = 0;
    RewardSource source = RewardSource::None;
    explicit operator bool() const { return id != 0; }
  };

  void ShowAdsWithNetworkChoice(std::function<void(bool)> callback);
  // Network B's default placement when it is ready; true when shown.
  bool TryShowUnityInterstitial();
  // Network A's interstitial when it is loaded; true when shown (a new one starts loading).
  bool TryShowAdmobInterstitial();
  void LogInterstitialEvent(bool shown, const char* network);

  // Ends request `id` with one outcome; anything else (an older request, none) is ignored.
  void FinishReward(std::uint64_t id, bool success);
  void HandleRewardBasedVideoFailedToLoad();
  void HandleRewardBasedVideoRewarded();
  void HandleRewardBasedVideoClosed();

  PendingReward pending_;
  std::uint64_t lastRequestId_ = 0;
  std::mt19937 random_;
};

}  // namespace kelvora
