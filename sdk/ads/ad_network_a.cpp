// SPDX-License-Identifier: MIT
// Ad network A on the simulator: loads take a drawn delay and fill or fail;
// shows go through the simulator's card.
#include "sdk/ads/ad_network_a.h"

#include <algorithm>

#include "engine/core/debug.h"

namespace kelvora::sdk {
namespace {

constexpr const char* kNoFill = "No fill";

// Schedules the outcome of one load; `done(filled)` runs on a later frame,
// and only while the ad object still exists.
template <class Ad, class Done>
CallQueue::Token ScheduleLoad(AdSimulator& sim, AdFormat format, const std::shared_ptr<Ad>& ad, Done done) {
  const double delay = sim.DrawLoadDelay();
  const bool filled = sim.DrawFill(format);
  std::weak_ptr<Ad> weak = ad;
  return sim.calls().After(delay, [weak, filled, done] {
    if (auto self = weak.lock()) done(*self, filled);
  });
}

}  // namespace

// ---- banner ----

BannerView::BannerView(PassKey, std::weak_ptr<AdSimulator> simulator, std::string adUnitId, AdSize size,
                       AdPosition position)
    : simulator_(std::move(simulator)), adUnitId_(std::move(adUnitId)), size_(size), position_(position) {}

void BannerView::LoadAd(const AdRequest&) {
  auto sim = simulator_.lock();
  if (!sim || destroyed_) return;
  ++loadsRequested_;
  if (pendingLoad_) sim->calls().Cancel(pendingLoad_);
  pendingLoad_ = ScheduleLoad(*sim, AdFormat::Banner, shared_from_this(), [](BannerView& b, bool filled) {
    b.pendingLoad_ = 0;
    if (b.destroyed_) return;
    if (filled) {
      b.loaded_ = true;
      b.OnAdLoaded.Invoke();
    } else {
      b.OnAdFailedToLoad.Invoke(kNoFill);
    }
  });
}

void BannerView::Show() { shown_ = true; }
void BannerView::Hide() { shown_ = false; }

void BannerView::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  loaded_ = false;
  if (auto sim = simulator_.lock(); sim && pendingLoad_) sim->calls().Cancel(pendingLoad_);
  pendingLoad_ = 0;
}

// ---- interstitial ----

InterstitialAd::InterstitialAd(PassKey, std::weak_ptr<AdSimulator> simulator, std::string adUnitId)
    : simulator_(std::move(simulator)), adUnitId_(std::move(adUnitId)) {}

void InterstitialAd::LoadAd(const AdRequest&) {
  auto sim = simulator_.lock();
  if (!sim || destroyed_) return;
  if (loading_ || loaded_ || shown_) {
    engine::Debug::LogWarning(std::string(AdNetworkA::kName) + ": an interstitial loads only once; make a new one");
    return;
  }
  loading_ = true;
  ScheduleLoad(*sim, AdFormat::Interstitial, shared_from_this(), [](InterstitialAd& ad, bool filled) {
    ad.loading_ = false;
    if (ad.destroyed_) return;
    if (filled) {
      ad.loaded_ = true;
      ad.OnAdLoaded.Invoke();
    } else {
      ad.OnAdFailedToLoad.Invoke(kNoFill);
    }
  });
}

void InterstitialAd::Show() {
  auto sim = simulator_.lock();
  if (!sim || destroyed_) return;
  if (!IsLoaded()) {
    engine::Debug::LogWarning(std::string(AdNetworkA::kName) + ": the interstitial is not loaded; nothing shown");
    return;
  }
  shown_ = true;
  auto self = shared_from_this();  // kept alive while on screen, whoever else drops it
  FullScreenAd card;
  card.network = AdNetworkA::kName;
  card.format = AdFormat::Interstitial;
  card.onOpened = [self] { self->OnAdOpening.Invoke(); };
  card.onClosed = [self](bool) { self->OnAdClosed.Invoke(); };
  // The player sees the ad window go away at once: that is a close.
  card.onFailed = [self] { self->OnAdClosed.Invoke(); };
  if (!sim->Play(std::move(card))) {
    sim->calls().After(0, [self] { self->OnAdClosed.Invoke(); });
  }
}

void InterstitialAd::Destroy() {
  destroyed_ = true;
  loaded_ = false;
}

// ---- rewarded video ----

RewardBasedVideoAd::RewardBasedVideoAd(PassKey, std::weak_ptr<AdSimulator> simulator)
    : simulator_(std::move(simulator)) {}

void RewardBasedVideoAd::LoadAd(const AdRequest&, const std::string& adUnitId) {
  auto sim = simulator_.lock();
  if (!sim) return;
  if (loading_ || loaded_) return;  // the network keeps the load already under way
  adUnitId_ = adUnitId;
  loading_ = true;
  ScheduleLoad(*sim, AdFormat::RewardedVideo, shared_from_this(), [](RewardBasedVideoAd& ad, bool filled) {
    ad.loading_ = false;
    if (filled) {
      ad.loaded_ = true;
      ad.OnAdLoaded.Invoke();
    } else {
      ad.OnAdFailedToLoad.Invoke(kNoFill);
    }
  });
}

void RewardBasedVideoAd::Show() {
  auto sim = simulator_.lock();
  if (!sim) return;
  if (!loaded_) {
    engine::Debug::LogWarning(std::string(AdNetworkA::kName) + ": no rewarded video is loaded; nothing shown");
    return;
  }
  auto self = shared_from_this();
  FullScreenAd card;
  card.network = AdNetworkA::kName;
  card.format = AdFormat::RewardedVideo;
  card.onOpened = [self] { self->OnAdOpening.Invoke(); };
  card.onCompleted = [self] { self->OnAdRewarded.Invoke(Reward{"Reward", 1}); };
  card.onClosed = [self](bool) { self->OnAdClosed.Invoke(); };
  card.onFailed = [self] { self->OnAdClosed.Invoke(); };
  if (!sim->Play(std::move(card))) {
    // Still loaded: the video was not used.
    sim->calls().After(0, [self] { self->OnAdClosed.Invoke(); });
    return;
  }
  loaded_ = false;
}

// ---- network ----

AdNetworkA::AdNetworkA(std::shared_ptr<AdSimulator> simulator)
    : simulator_(std::move(simulator)),
      rewarded_(std::make_shared<RewardBasedVideoAd>(RewardBasedVideoAd::PassKey{}, simulator_)) {}

void AdNetworkA::Initialize(const std::string& appId) {
  appId_ = appId;
  initialized_ = true;
  engine::Debug::Log(std::string(kName) + " initialised with application id " + appId);
}

void AdNetworkA::SetAppVolume(float volume) { volume_ = std::clamp(volume, 0.0f, 1.0f); }

std::shared_ptr<BannerView> AdNetworkA::CreateBanner(const std::string& adUnitId, AdSize size, AdPosition position) {
  auto banner = std::make_shared<BannerView>(BannerView::PassKey{}, simulator_, adUnitId, size, position);
  std::erase_if(banners_, [](const std::weak_ptr<BannerView>& w) { return w.expired(); });
  banners_.push_back(banner);
  return banner;
}

std::shared_ptr<InterstitialAd> AdNetworkA::CreateInterstitial(const std::string& adUnitId) {
  return std::make_shared<InterstitialAd>(InterstitialAd::PassKey{}, simulator_, adUnitId);
}

bool AdNetworkA::bannerVisible() const {
  return std::any_of(banners_.begin(), banners_.end(), [](const std::weak_ptr<BannerView>& w) {
    auto b = w.lock();
    return b && b->isVisible();
  });
}

}  // namespace kelvora::sdk
