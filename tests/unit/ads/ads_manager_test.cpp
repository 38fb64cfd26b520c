// SPDX-License-Identifier: MIT
// AdsManager against the simulated networks: the interstitial gate, the network order by
// settings and by a seeded draw, fallback, and one rewarded outcome per request whatever
// order the network's events come in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/ads_manager.h"
#include "core/common_config.h"
#include "engine/core/debug.h"
#include "player/user_local_data.h"
#include "sdk/sdk_services.h"
#include "support/result_assertions.h"
#include "support/test_host.h"

namespace kelvora::testing {
namespace {

class AdsManagerTest : public ::testing::Test {
 protected:
  // A fresh runtime with the networks set by `ads` (the flag form); AdsManager not started.
  void Make(const std::string& ads, bool networkB = true) {
    host_.reset();
    host_ = std::make_unique<TestHost>();
    auto settings = sdk::AdSimulatorSettings::Parse(ads);
    ASSERT_TRUE(Succeeded(settings));
    sdk::SdkOptions options;
    options.ads = *settings;
    options.initializeNetworkB = networkB;
    sdk_ = &sdk::SdkServices::Install(host_->runtime(), options);
    config_ = CommonConfig::Instance();
    ads_ = AdsManager::Instance();
    ASSERT_TRUE(config_ && ads_);
  }
  // Started, with every first load finished, the gate's interval over and enough runs.
  void Ready(const std::string& ads, bool networkB = true) {
    Make(ads, networkB);
    config_->TIME_BETWEEN_TWO_ADS_VIDEO = 0;
    UserLocalData::Instance()->SetNumberTimePlaySongs(5);
    ads_->Init();
    host_->Seconds(3);
  }
  // Asks for a rewarded video and records every callback it gets.
  void Reward(const std::string& tag) {
    ads_->ShowRewardedAd([this, tag] { calls_.push_back(tag + ":success"); },
                         [this, tag] { calls_.push_back(tag + ":fail"); });
  }
  std::string CardNetwork() {
    auto card = sdk_->adSimulator().card();
    return card ? card->network : "";
  }
  // Closes whatever card is up and lets the networks reload.
  void CloseCard() {
    for (int i = 0; i < 4 && sdk_->adSimulator().fullScreenBusy(); ++i) {
      sdk_->adSimulator().PressClose();
      host_->Seconds(0.5);
    }
    host_->Seconds(2);
  }
  sdk::RewardBasedVideoAd& Video() { return sdk_->networkA().rewardBasedVideo(); }

  std::unique_ptr<TestHost> host_;
  sdk::SdkServices* sdk_ = nullptr;
  CommonConfig* config_ = nullptr;
  AdsManager* ads_ = nullptr;
  std::vector<std::string> calls_;
};

// ---- the interstitial gate ----

struct GateCase {
  const char* what;
  double secondsAfterLaunch;
  int plays;
  int minPlays;
  bool open;
};

TEST_F(AdsManagerTest, GateNeedsTheIntervalSinceLaunchAndMoreRunsThanTheMinimum) {
  const GateCase cases[] = {
      {"a run 10 s after launch: interval not over", 10, 5, 1, false},
      {"31 s, one run, minimum 1: not more than the minimum", 31, 1, 1, false},
      {"31 s, two runs, minimum 1", 31, 2, 1, true},
      {"31 s, no run, minimum 0: still needs one", 31, 0, 0, false},
      {"31 s, one run, minimum 0", 31, 1, 0, true},
  };
  for (const GateCase& c : cases) {
    SCOPED_TRACE(c.what);
    Make("always");
    config_->NUMBER_TIME_PLAY_GAME_CAN_SHOW_ADS = c.minPlays;
    UserLocalData::Instance()->SetNumberTimePlaySongs(c.plays);
    host_->Seconds(c.secondsAfterLaunch);
    EXPECT_EQ(ads_->CanShowAdsFullVideo(), c.open);
    int callbacks = 0;
    ads_->CheckAndShowAds([&](bool) { ++callbacks; });
    EXPECT_EQ(callbacks, c.open ? 1 : 0) << "a closed gate never calls back";
  }
}

TEST_F(AdsManagerTest, ARequestThatFindsNoAdStillRestartsTheInterval) {
  Make("never");
  UserLocalData::Instance()->SetNumberTimePlaySongs(3);
  ads_->Init();
  host_->Seconds(31);
  std::vector<bool> results;
  ads_->CheckAndShowAds([&](bool shown) { results.push_back(shown); });
  ASSERT_EQ(results, std::vector<bool>{false});
  host_->Seconds(20);
  ads_->CheckAndShowAds([&](bool shown) { results.push_back(shown); });
  EXPECT_EQ(results.size(), 1u) << "20 s after the last request the gate is closed";
  host_->Seconds(11);
  ads_->CheckAndShowAds([&](bool shown) { results.push_back(shown); });
  EXPECT_EQ(results.size(), 2u);
}

// ---- which network shows an interstitial ----

struct OrderCase {
  const char* what;
  bool byRate;
  bool unityFirst;
  int unityRate;
  const char* expected;
};

TEST_F(AdsManagerTest, NetworkOrderFollowsTheSettings) {
  const OrderCase cases[] = {
      {"defaults: network A", false, false, 50, sdk::AdNetworkA::kName},
      {"show_unity_first", false, true, 50, sdk::AdNetworkB::kName},
      {"by rate 0 beats show_unity_first", true, true, 0, sdk::AdNetworkA::kName},
      {"by rate 100", true, false, 100, sdk::AdNetworkB::kName},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.what);
    Ready("always,delay=0.2,length=0.5,close_delay=0");
    config_->show_ads_by_rate = c.byRate;
    config_->show_unity_first = c.unityFirst;
    config_->unity_show_rate = c.unityRate;
    ASSERT_TRUE(ads_->isAdmobReady());
    ASSERT_TRUE(sdk_->networkB().IsReady());
    // Several requests: a rate of 0 or 100 must never pick the other network.
    for (int i = 0; i < 5; ++i) {
      std::vector<bool> results;
      ads_->CheckAndShowAds([&](bool shown) { results.push_back(shown); });
      ASSERT_EQ(results, std::vector<bool>{true});
      host_->Frames(3);
      EXPECT_EQ(CardNetwork(), c.expected) << "request " << i;
      CloseCard();
    }
  }
}

TEST_F(AdsManagerTest, ByRateDrawIsSeededAndReachesBothNetworks) {
  auto run = [&](std::uint32_t seed) {
    Ready("always,delay=0.2,length=0.5,close_delay=0");
    config_->show_ads_by_rate = true;
    config_->unity_show_rate = 50;
    ads_->SetRandomSeed(seed);
    std::vector<std::string> order;
    for (int i = 0; i < 16; ++i) {
      ads_->CheckAndShowAds([](bool) {});
      host_->Frames(3);
      order.push_back(CardNetwork());
      CloseCard();
    }
    return order;
  };
  const auto first = run(7);
  EXPECT_EQ(run(7), first) << "the same seed gives the same order";
  const auto a = std::count(first.begin(), first.end(), std::string(sdk::AdNetworkA::kName));
  const auto b = std::count(first.begin(), first.end(), std::string(sdk::AdNetworkB::kName));
  EXPECT_EQ(a + b, 16) << "every request showed an ad";
  EXPECT_GT(a, 0);
  EXPECT_GT(b, 0);
}

TEST_F(AdsManagerTest, FallsBackToTheOtherNetworkAndReportsFalseWhenNeitherHasOne) {
  // Network B first but not initialised: network A's interstitial shows.
  Ready("always,delay=0.2", /*networkB=*/false);
  config_->show_unity_first = true;
  const auto* before = ads_->interstitial.get();
  std::vector<bool> results;
  ads_->CheckAndShowAds([&](bool shown) { results.push_back(shown); });
  EXPECT_EQ(results, std::vector<bool>{true});
  host_->Frames(3);
  EXPECT_EQ(CardNetwork(), sdk::AdNetworkA::kName);
  EXPECT_NE(ads_->interstitial.get(), before) << "a new interstitial after one shown";
  EXPECT_FALSE(ads_->isUnityAdsShown);
  CloseCard();

  // Network A first but its interstitial gone: network B shows.
  Ready("always,delay=0.2");
  ads_->interstitial->Destroy();
  ASSERT_FALSE(ads_->isAdmobReady());
  results.clear();
  ads_->CheckAndShowAds([&](bool shown) { results.push_back(shown); });
  EXPECT_EQ(results, std::vector<bool>{true});
  host_->Frames(3);
  EXPECT_EQ(CardNetwork(), sdk::AdNetworkB::kName);
  EXPECT_TRUE(ads_->isUnityAdsShown);
  CloseCard();

  // Nothing anywhere.
  Ready("never");
  results.clear();
  ads_->CheckAndShowAds([&](bool shown) { results.push_back(shown); });
  EXPECT_EQ(results, std::vector<bool>{false});
  host_->Frames(3);
  EXPECT_FALSE(sdk_->adSimulator().card());
}

// ---- rewarded videos ----

TEST_F(AdsManagerTest, RewardedVideoOfNetworkAEndsInOneCallbackPerViewerAction) {
  struct Case {
    const char* ads;
    const char* expected;
  };
  const Case cases[] = {
      {"always", "r:success"},
      {"close-early", "r:fail"},
      {"fail", "r:fail"},  // broke before it was seen: closed without a reward
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ads);
    calls_.clear();
    Ready(c.ads, /*networkB=*/false);
    ASSERT_TRUE(Video().IsLoaded());
    Reward("r");
    EXPECT_TRUE(calls_.empty()) << "the outcome comes from the network's events";
    EXPECT_TRUE(ads_->isRewardPending());
    host_->Seconds(10);
    EXPECT_EQ(calls_, std::vector<std::string>{c.expected});
    EXPECT_FALSE(ads_->isRewardPending());
    EXPECT_FALSE(ads_->adsRewardSuccessCb || ads_->adsRewardFailCb) << "both callbacks dropped";
    EXPECT_TRUE(Video().IsLoaded()) << "a closed video is followed by a new load";
  }
}

TEST_F(AdsManagerTest, AFailedReloadAfterAWatchedVideoCallsNothing) {
  Ready("always", /*networkB=*/false);
  Reward("r");
  // The next load will find no fill.
  auto settings = sdk_->adSimulator().settings();
  settings.rewardedFill = 0;
  sdk_->adSimulator().SetSettings(settings);
  engine::LogCapture logs;
  host_->Seconds(12);
  EXPECT_EQ(calls_, std::vector<std::string>{"r:success"});
  EXPECT_TRUE(logs.Contains("Fail to load. Try load again")) << "the reload did fail";
}

TEST_F(AdsManagerTest, NoVideoAnywhereFailsAtOnceAndReloads) {
  Make("never", /*networkB=*/false);
  ads_->Init();
  host_->Seconds(3);
  engine::LogCapture logs;
  Reward("r");
  EXPECT_EQ(calls_, std::vector<std::string>{"r:fail"}) << "at once, inside the request";
  EXPECT_TRUE(logs.Contains("No video available"));
  EXPECT_FALSE(ads_->isRewardPending());
  // The reload it started fails later and must not call the finished request again.
  host_->Seconds(5);
  EXPECT_EQ(calls_, std::vector<std::string>{"r:fail"});
  // Missing callbacks are skipped.
  ads_->ShowRewardedAd(nullptr, nullptr);
  EXPECT_FALSE(ads_->isRewardPending());
}

// The network's events injected in orders the simulator never produces: the request still ends
// exactly once and nothing after its end reaches it.
TEST_F(AdsManagerTest, EveryEventOrderOfNetworkAGivesExactlyOneOutcome) {
  struct Case {
    const char* what;
    std::vector<const char*> events;  // after the video is on screen
    const char* expected;
  };
  const Case cases[] = {
      {"rewarded then closed", {"rewarded", "closed"}, "r:success"},
      {"closed early", {"closed"}, "r:fail"},
      {"closed, then a late reward", {"closed", "rewarded", "closed"}, "r:fail"},
      {"rewarded, closed twice", {"rewarded", "closed", "closed"}, "r:success"},
      {"failed to load while shown", {"failed", "rewarded", "closed"}, "r:fail"},
      {"rewarded, closed, then the reload fails", {"rewarded", "closed", "failed"}, "r:success"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    calls_.clear();
    // The viewer is the player: the card waits, and only the injected events happen.
    Ready("always,viewer=player", /*networkB=*/false);
    Reward("r");
    host_->Frames(2);
    for (const char* e : c.events) {
      const std::string name = e;
      if (name == "rewarded") Video().OnAdRewarded.Invoke(sdk::Reward{"coins", 1});
      if (name == "closed") Video().OnAdClosed.Invoke();
      if (name == "failed") Video().OnAdFailedToLoad.Invoke(std::string("No fill"));
    }
    EXPECT_EQ(calls_, std::vector<std::string>{c.expected});
  }
}

TEST_F(AdsManagerTest, ANewRequestReplacesThePendingOneWhoseCallbacksNeverRun) {
  Ready("always,viewer=player", /*networkB=*/false);
  Reward("old");
  host_->Frames(2);
  // The first video is on screen; nothing else is loaded, so the new request fails at once.
  Reward("new");
  EXPECT_EQ(calls_, std::vector<std::string>{"new:fail"});
  Video().OnAdRewarded.Invoke(sdk::Reward{});
  Video().OnAdClosed.Invoke();
  EXPECT_EQ(calls_, std::vector<std::string>{"new:fail"}) << "the replaced request stays silent";
}

TEST_F(AdsManagerTest, NetworkBRewardedResultDecidesTheOutcome) {
  struct Case {
    const char* ads;
    const char* expected;
    const char* log;
    bool showsCard;  // a failing show never puts a card up
  };
  const Case cases[] = {
      {"always", "r:success", "The ad was successfully shown.", true},
      {"close-early", "r:fail", "The ad was skipped before reaching the end.", true},
      {"fail", "r:fail", "The ad failed to be shown.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ads);
    calls_.clear();
    Ready(c.ads);
    ASSERT_TRUE(sdk_->networkB().IsReady(AdsManager::kRewardedPlacement));
    engine::LogCapture logs;
    Reward("r");
    host_->Frames(3);
    ASSERT_EQ(sdk_->adSimulator().card().has_value(), c.showsCard);
    if (c.showsCard) {
      EXPECT_EQ(CardNetwork(), sdk::AdNetworkB::kName) << "network B goes first";
    }
    host_->Seconds(10);
    EXPECT_EQ(calls_, std::vector<std::string>{c.expected});
    EXPECT_TRUE(logs.Contains(c.log));
    EXPECT_TRUE(ads_->isUnityAdsShown);
  }
}

TEST_F(AdsManagerTest, NetworkAFailingToLoadDoesNotEndARequestShowingOnNetworkB) {
  Ready("always,length=1");
  // Network A is reloading its video when the request goes to network B.
  Reward("r");
  ASSERT_TRUE(ads_->isRewardPending());
  Video().OnAdFailedToLoad.Invoke(std::string("No fill"));
  EXPECT_TRUE(calls_.empty());
  host_->Seconds(5);
  EXPECT_EQ(calls_, std::vector<std::string>{"r:success"}) << "the watched video still pays";
}

TEST_F(AdsManagerTest, AnOutcomeCallbackMayStartTheNextRequest) {
  Ready("always", /*networkB=*/false);
  ads_->ShowRewardedAd([this] { Reward("second"); }, [this] { calls_.push_back("first:fail"); });
  host_->Seconds(10);
  // The reload had only just started, so the second request fails at once; the first one's
  // dropped callbacks do not run again for it.
  EXPECT_EQ(calls_, std::vector<std::string>{"second:fail"});
  EXPECT_FALSE(ads_->isRewardPending());
}

// ---- banner ----

TEST_F(AdsManagerTest, BannerHonoursTheFlagWhenItsLoadFinishesLater) {
  Make("always,delay=1");
  ads_->Init();
  EXPECT_TRUE(ads_->isShowBanner);
  ASSERT_TRUE(ads_->bannerView);
  EXPECT_EQ(ads_->bannerView->adUnitId(), config_->admob_banner_id);
  EXPECT_EQ(ads_->bannerView->position(), sdk::AdPosition::Bottom);
  EXPECT_FLOAT_EQ(sdk_->networkA().appVolume(), AdsManager::kAdsVolume);
  ads_->hideBannerView();
  host_->Seconds(2);
  EXPECT_TRUE(ads_->bannerView->isLoaded());
  EXPECT_FALSE(sdk_->networkA().bannerVisible()) << "hidden before the load ended: stays hidden";
  ads_->showBannerView();
  host_->Seconds(2);
  EXPECT_TRUE(sdk_->networkA().bannerVisible());
  const auto* banner = ads_->bannerView.get();
  ads_->showBannerView();
  EXPECT_EQ(ads_->bannerView.get(), banner) << "one banner for the process";
  EXPECT_EQ(banner->loadsRequested(), 2) << "a second show while shown requests nothing";
}

}  // namespace
}  // namespace kelvora::testing
