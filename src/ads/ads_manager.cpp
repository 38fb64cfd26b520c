// SPDX-License-Identifier: MIT
// AdsManager: start-up, banner, interstitial gate and network choice, rewarded requests.
#include "ads/ads_manager.h"

#include <chrono>

#include "core/alpha_loading.h"
#include "core/common_config.h"
#include "engine/core/debug.h"
#include "player/user_local_data.h"
#include "sdk/sdk_services.h"

namespace kelvora {

namespace {

// The ad settings as the configuration has them now; the built-in values once the
// configuration service is gone (the process is quitting).
struct AdSettings {
  std::string admob_id;
  std::string admob_banner_id;
  std::string admob_full_video_id;
  std::string admob_reward_video_id;
  // The play count must exceed this number: with 1, the gate opens from the second play on.
  int NUMBER_TIME_PLAY_GAME_CAN_SHOW_ADS = 1;
  // In seconds, compared with the time since start-up.
  int TIME_BETWEEN_TWO_ADS_VIDEO = 30;
  // Has no effect while show_ads_by_rate is set.
  bool show_unity_first = false;
  bool show_ads_by_rate = false;
  // Percentage of draws that try network B first; read only when show_ads_by_rate is set.
  int unity_show_rate = 50;
};

AdSettings Config() {
  AdSettings s;
  if (const CommonConfig* c = CommonConfig::Instance()) {
    // Filled by position, so this order must match the fields of AdSettings; two swapped strings
    // would still compile.
    s = {c->admob_id,
         c->admob_banner_id,
         c->admob_full_video_id,
         c->admob_reward_video_id,
         c->NUMBER_TIME_PLAY_GAME_CAN_SHOW_ADS,
         c->TIME_BETWEEN_TWO_ADS_VIDEO,
         c->show_unity_first,
         c->show_ads_by_rate,
         c->unity_show_rate};
  }
  return s;
}

void EndAlphaLoading() {
  if (AlphaLoading* loading = AlphaLoading::Current()) loading->End();
}

sdk::Analytics& Analytics() { return sdk::SdkServices::Get().analytics(); }

}  // namespace

void AdsManager::Awake() {
  SceneSingleton<AdsManager>::Awake();
  // Overwrites an earlier seed, so SetRandomSeed has to be called after Awake to take effect.
  random_.seed(static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
}

void AdsManager::Init() {
  sdk::AdNetworkA& networkA = sdk::SdkServices::Get().networkA();
  // Initialisation and volume come before the three requests below, which all go to network A.
  networkA.Initialize(Config().admob_id);
  networkA.SetAppVolume(kAdsVolume);
  showBannerView();
  RequestInterstitial();
  RequestRewardBasedVideo();
}

// ---- banner ----

void AdsManager::RequestBanner() {
  // The view and its handlers are made together, once; later calls only load another ad into the
  // same view, so handlers do not pile up.
  if (!bannerView) {
    bannerView = sdk::SdkServices::Get().networkA().CreateBanner(Config().admob_banner_id, sdk::AdSize::Banner(),
                                                                 sdk::AdPosition::Bottom);
    engine::Ref<AdsManager> self(this);
    // Loads finish later: the flag as it is then decides.
    bannerView->OnAdLoaded += [self] {
      AdsManager* m = self.get();
      // The load may end after this object is gone, so the handler goes through the Ref and checks
      // it instead of capturing `this`.
      if (!m || !m->bannerView) return;
      if (m->isShowBanner) {
        m->bannerView->Show();
      } else {
        m->bannerView->Hide();
      }
    };
    bannerView->OnAdFailedToLoad += [](const std::string& message) {
      engine::Debug::Log("Fail to load banner " + message);
    };
  }
  sdk::AdRequest request;
  request.AddTestDevice(sdk::AdRequest::kTestDeviceSimulator);
  bannerView->LoadAd(request);
}

void AdsManager::showBannerView() {
  // Without this return, each repeated call would start another banner load.
  if (isShowBanner) return;
  RequestBanner();
  bannerView->Show();
  isShowBanner = true;
}

void AdsManager::hideBannerView() {
  if (bannerView) bannerView->Hide();
  // The view is kept for the next showBannerView; the cleared flag makes a load that finishes
  // later hide the banner instead of showing it.
  isShowBanner = false;
}

// ---- interstitials ----

void AdsManager::RequestInterstitial() {
  interstitial = sdk::SdkServices::Get().networkA().CreateInterstitial(Config().admob_full_video_id);
  // Attached anew each time because each request creates a new interstitial object; closing the ad
  // ends the loading overlay, if there is one.
  interstitial->OnAdClosed += [] { EndAlphaLoading(); };
  interstitial->LoadAd(sdk::AdRequest{});
}

bool AdsManager::isAdmobReady() const { return interstitial && interstitial->IsLoaded(); }

bool AdsManager::CanShowAdsFullVideo() const {
  const double now = engine::Time::realtimeSinceStartup();
  // With 30 seconds and a last time of 100, a request at 129 is refused and one at 130 passes.
  // Since the last time starts at 0, requests in the first 30 seconds after start-up are refused
  // too.
  if (now - lastTimeShowAdsFullVideo < Config().TIME_BETWEEN_TWO_ADS_VIDEO) return false;
  const UserLocalData* user = UserLocalData::Instance();
  // Without user data the count is 0, which keeps the gate shut for a configured limit of 0 or
  // more.
  const int plays = user ? user->GetNumberTimePlaySongs() : 0;
  return plays > Config().NUMBER_TIME_PLAY_GAME_CAN_SHOW_ADS;
}

void AdsManager::CheckAndShowAds(std::function<void(bool)> callback) {
  if (!CanShowAdsFullVideo()) return;
  // Set before anything is shown, so that a request that finds no ad still restarts the interval.
  lastTimeShowAdsFullVideo = static_cast<float>(engine::Time::realtimeSinceStartup());
  ShowAdsWithNetworkChoice(std::move(callback));
}

void AdsManager::ShowAds() { CheckAndShowAds(nullptr); }

bool AdsManager::TryShowUnityInterstitial() {
  sdk::AdNetworkB& networkB = sdk::SdkServices::Get().networkB();
  if (!networkB.isInitialized() || !networkB.IsReady()) return false;
  // The result is not examined: finished, skipped and failed all end the loading overlay.
  networkB.Show({}, [](sdk::ShowResult) { EndAlphaLoading(); });
  isUnityAdsShown = true;
  return true;
}

bool AdsManager::TryShowAdmobInterstitial() {
  if (!isAdmobReady()) return false;
  interstitial->Show();
  // Has to follow Show, because it replaces `interstitial` with a new object that is not loaded
  // yet.
  RequestInterstitial();
  return true;
}

void AdsManager::LogInterstitialEvent(bool shown, const char* network) {
  Analytics().AddAdEvent(shown ? sdk::AdAction::Show : sdk::AdAction::FailedShow, sdk::AdType::Interstitial, network,
                         Config().admob_full_video_id);
}

void AdsManager::ShowAdsWithNetworkChoice(std::function<void(bool)> callback) {
  const AdSettings config = Config();
  bool unityFirst = false;
  if (config.show_ads_by_rate) {
    const int r = std::uniform_int_distribution<int>(0, 99)(random_);
    // The draw is 0..99, so a rate of 50 puts network B first for 0..49 and network A first for
    // 50..99; a rate of 0 never picks B first, 100 always does.
    unityFirst = r < config.unity_show_rate;
    engine::Debug::Log("Show ads by rate: " + std::to_string(r) + (unityFirst ? " -> unity first" : " -> admob first"));
  } else if (config.show_unity_first) {
    unityFirst = true;
    engine::Debug::Log("Show ads: unity first");
  } else {
    engine::Debug::Log("Show ads: admob first");
  }

  bool shown = false;
  // The preferred network is tried first and the other is the fallback. A fallback that shows is
  // logged under its own name, a miss on both under the preferred network's name.
  if (unityFirst) {
    if (TryShowUnityInterstitial()) {
      shown = true;
    } else if (TryShowAdmobInterstitial()) {
      shown = true;
      LogInterstitialEvent(true, sdk::AdNetworkA::kAnalyticsName);
    } else {
      LogInterstitialEvent(false, sdk::AdNetworkB::kAnalyticsName);
    }
  } else {
    if (TryShowAdmobInterstitial()) {
      shown = true;
    } else if (TryShowUnityInterstitial()) {
      shown = true;
      LogInterstitialEvent(true, sdk::AdNetworkB::kAnalyticsName);
    } else {
      LogInterstitialEvent(false, sdk::AdNetworkA::kAnalyticsName);
    }
  }
  if (callback) callback(shown);
}

// ---- rewarded videos ----

void AdsManager::RequestRewardBasedVideo() {
  sdk::RewardBasedVideoAd& video = sdk::SdkServices::Get().networkA().rewardBasedVideo();
  rewardBasedVideo = &video;
  video.LoadAd(sdk::AdRequest{}, Config().admob_reward_video_id);
  // The video object is shared and outlasts a single request, so its handlers are added once;
  // adding them on each load would run them several times per event.
  if (rewardBasedEventHandlersSet) return;
  rewardBasedEventHandlersSet = true;
  engine::Ref<AdsManager> self(this);
  video.OnAdFailedToLoad += [self](const std::string&) {
    if (AdsManager* m = self.get()) m->HandleRewardBasedVideoFailedToLoad();
  };
  video.OnAdRewarded += [self](const sdk::Reward&) {
    if (AdsManager* m = self.get()) m->HandleRewardBasedVideoRewarded();
  };
  video.OnAdClosed += [self] {
    if (AdsManager* m = self.get()) m->HandleRewardBasedVideoClosed();
  };
}

void AdsManager::ShowRewardedAd(std::function<void()> successCb, std::function<void()> failCb) {
  adsRewardSuccessCb = std::move(successCb);
  adsRewardFailCb = std::move(failCb);
  rewardAdsSuccess = false;
  // Incremented before use, so ids start at 1 and 0 stays free to mean that nothing is pending.
  const std::uint64_t id = ++lastRequestId_;
  // The source stays None until a network is chosen, so events of network A's video cannot settle
  // this request yet.
  pending_ = {id, RewardSource::None};

  sdk::SdkServices& sdks = sdk::SdkServices::Get();
  sdk::AdNetworkB& networkB = sdks.networkB();
  if (networkB.isInitialized() && networkB.IsReady(kRewardedPlacement)) {
    // Set before Show, so that a result arriving during the call already finds the source in
    // place.
    pending_.source = RewardSource::NetworkB;
    engine::Ref<AdsManager> self(this);
    networkB.Show(kRewardedPlacement, [self, id](sdk::ShowResult result) {
      AdsManager* m = self.get();
      if (!m) return;
      switch (result) {
        case sdk::ShowResult::Finished:
          engine::Debug::Log("The ad was successfully shown.");
          // A newer request may have replaced this one while its ad played; the late result must
          // then neither set the flag nor log. FinishReward makes the same id check itself.
          if (m->pending_.id == id) {
            m->rewardAdsSuccess = true;
            Analytics().AddAdEvent(sdk::AdAction::Show, sdk::AdType::RewardedVideo, sdk::AdNetworkB::kAnalyticsName,
                                   kRewardedPlacement);
          }
          m->FinishReward(id, true);
          break;
        case sdk::ShowResult::Skipped:
          engine::Debug::Log("The ad was skipped before reaching the end.");
          m->FinishReward(id, false);
          break;
        case sdk::ShowResult::Failed:
          engine::Debug::LogError("The ad failed to be shown.");
          m->FinishReward(id, false);
          break;
      }
    });
    isUnityAdsShown = true;
    return;
  }

  sdk::RewardBasedVideoAd& video = sdks.networkA().rewardBasedVideo();
  rewardBasedVideo = &video;
  if (video.IsLoaded()) {
    pending_.source = RewardSource::NetworkA;
    video.Show();
    return;
  }

  // Neither network has a video: the fail callback runs inside this call, and a new load on
  // network A is started for a later request.
  FinishReward(id, false);
  RequestRewardBasedVideo();
  Analytics().AddAdEvent(sdk::AdAction::FailedShow, sdk::AdType::RewardedVideo, sdk::AdNetworkA::kAnalyticsName,
                         Config().admob_reward_video_id);
  engine::Debug::Log("No video available");
}

void AdsManager::FinishReward(std::uint64_t id, bool success) {
  // If request 2 replaced request 1, a late result with id 1 does not match and is ignored,
  // leaving request 2 waiting.
  if (!pending_ || pending_.id != id) return;
  // Cleared before the callback runs, so isRewardPending is false inside it and a repeated event
  // for this id finds nothing to end.
  pending_ = {};
  // Both are dropped before either runs: the callback may start the next request.
  std::function<void()> run = success ? std::move(adsRewardSuccessCb) : std::move(adsRewardFailCb);
  // A moved-from std::function has an unspecified state, so both are emptied explicitly; this also
  // releases what the unchosen callback captured.
  adsRewardSuccessCb = nullptr;
  adsRewardFailCb = nullptr;
  if (run) run();
}

void AdsManager::HandleRewardBasedVideoFailedToLoad() {
  engine::Debug::Log("Fail to load. Try load again");
  // Only a request that is waiting on network A's video can fail by it: a request showing on
  // network B meanwhile gets its own result.
  if (pending_ && pending_.source == RewardSource::NetworkA) FinishReward(pending_.id, false);
}

void AdsManager::HandleRewardBasedVideoRewarded() {
  // Only notes that the reward was earned; the request ends when the video is closed, so the
  // success callback does not run while the ad is still up.
  if (pending_ && pending_.source == RewardSource::NetworkA) rewardAdsSuccess = true;
}

void AdsManager::HandleRewardBasedVideoClosed() {
  engine::Debug::Log("Done reward video. Try load again");
  RequestRewardBasedVideo();
  // A close event with nothing pending, or while the request is on network B, ends here after the
  // reload.
  if (!pending_ || pending_.source != RewardSource::NetworkA) return;
  if (rewardAdsSuccess) {
    Analytics().AddAdEvent(sdk::AdAction::Show, sdk::AdType::RewardedVideo, sdk::AdNetworkA::kAnalyticsName,
                           Config().admob_reward_video_id);
  }
  // Closing the video before the reward event leaves the flag false, as ShowRewardedAd set it, so
  // the fail callback runs.
  FinishReward(pending_.id, rewardAdsSuccess);
}

}  // namespace kelvora
