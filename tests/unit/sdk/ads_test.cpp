// SPDX-License-Identifier: MIT
// The simulated ad networks: every outcome forced by settings, events only on
// later frames, one ending per shown video, network B's results, banners, and
// the card holding the input.
#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "sdk/ads/ad_network_a.h"
#include "sdk/ads/ad_network_b.h"
#include "sdk_fixture.h"

namespace kelvora::testing {
namespace {

using sdk::AdRequest;

class AdsTest : public SdkFixture {
 protected:
  sdk::RewardBasedVideoAd& Rewarded() {
    auto& v = sdk().networkA().rewardBasedVideo();
    if (!subscribed_) {
      subscribed_ = true;
      v.OnAdLoaded += [this] { log().Add("loaded"); };
      v.OnAdFailedToLoad += [this](const std::string& m) { log().Add("failed_to_load:" + m); };
      v.OnAdOpening += [this] { log().Add("opening"); };
      v.OnAdRewarded += [this](const sdk::Reward&) { log().Add("rewarded"); };
      v.OnAdClosed += [this] { log().Add("closed"); };
    }
    return v;
  }
  // Loads the shared video and waits for it.
  void LoadVideo() {
    Rewarded().LoadAd(AdRequest{}, "reward-unit");
    host().Seconds(3);
  }
  bool subscribed_ = false;
};

struct RewardedCase {
  const char* ads;
  std::vector<std::string> events;  // after Show
};

TEST_F(AdsTest, RewardedVideoOutcomesFollowTheViewerSetting) {
  const RewardedCase cases[] = {
      {"always", {"opening", "rewarded", "closed"}},
      {"close-early", {"opening", "closed"}},
      {"fail", {"closed"}},  // the ad window goes away at once: one close, no reward
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ads);
    subscribed_ = false;
    Install(c.ads);
    LoadVideo();
    ASSERT_EQ(log().Names(), std::vector<std::string>{"loaded"});
    ASSERT_TRUE(Rewarded().IsLoaded());
    log().Clear();
    Rewarded().Show();
    EXPECT_TRUE(log().events.empty()) << "no event inside Show";
    EXPECT_FALSE(Rewarded().IsLoaded()) << "a shown video is used up";
    const auto shownAt = frame();
    host().Seconds(10);
    EXPECT_EQ(log().Names(), c.events);
    for (const auto& e : log().events) EXPECT_GT(e.frame, shownAt);
  }
}

TEST_F(AdsTest, NoFillFailsTheLoadOnALaterFrame) {
  Install("never,delay=1");
  Rewarded().LoadAd(AdRequest{}, "reward-unit");
  const auto at = rt().time().unscaledTime;
  host().Frames(1);
  EXPECT_TRUE(log().events.empty());
  host().Seconds(2);
  ASSERT_EQ(log().Names(), std::vector<std::string>{"failed_to_load:No fill"});
  EXPECT_NEAR(log().events[0].time - at, 1.0, 1.0 / 60 + 1e-9);
  EXPECT_FALSE(Rewarded().IsLoaded());
  // Showing without a video does nothing at all.
  Rewarded().Show();
  host().Seconds(10);
  EXPECT_EQ(log().events.size(), 1u);
}

TEST_F(AdsTest, RewardedComesAtTheEndOfTheCountdownAndCloseAfterIt) {
  Install("always,length=4,close_delay=0.5");
  LoadVideo();
  log().Clear();
  const double shownAt = rt().time().unscaledTime;
  Rewarded().Show();
  host().Seconds(8);
  ASSERT_EQ(log().Names(), (std::vector<std::string>{"opening", "rewarded", "closed"}));
  EXPECT_NEAR(log().events[1].time - shownAt, 4.0, 2.0 / 60);
  EXPECT_NEAR(log().events[2].time - log().events[1].time, 0.5, 1.0 / 60 + 1e-9);
}

TEST_F(AdsTest, ALateReloadFailureComesAfterTheRequestEnded) {
  // Watched to the reward and closed, then the next load finds no ad: the
  // failure belongs to the reload and arrives after the close.
  Install("always");
  LoadVideo();
  log().Clear();
  Rewarded().Show();
  host().Seconds(7);
  ASSERT_EQ(log().Names(), (std::vector<std::string>{"opening", "rewarded", "closed"}));
  sdk().adSimulator().SetSettings(*sdk::AdSimulatorSettings::Parse("never,delay=0.5"));
  Rewarded().LoadAd(AdRequest{}, "reward-unit");
  host().Seconds(1);
  EXPECT_EQ(log().Names(), (std::vector<std::string>{"opening", "rewarded", "closed", "failed_to_load:No fill"}));
}

TEST_F(AdsTest, EveryShownVideoEndsWithExactlyOneCloseUnderTheRealisticMix) {
  Install("realistic,seed=7,length=1,delay_min=0.1,delay_max=0.5");
  int shown = 0, rewarded = 0, closedEarly = 0;
  for (int i = 0; i < 60; ++i) {
    log().Clear();
    Rewarded().LoadAd(AdRequest{}, "reward-unit");
    host().Seconds(1);
    if (!Rewarded().IsLoaded()) continue;
    log().Clear();
    Rewarded().Show();
    ++shown;
    host().Seconds(3);
    const auto names = log().Names();
    ASSERT_EQ(log().Count("closed"), 1) << "request " << i;
    ASSERT_LE(log().Count("rewarded"), 1);
    EXPECT_EQ(names.back(), "closed") << "nothing of this video after its close";
    if (log().Count("rewarded")) {
      ++rewarded;
    } else {
      ++closedEarly;
    }
  }
  // The mix produces both endings.
  EXPECT_GT(shown, 30);
  EXPECT_GT(rewarded, 0);
  EXPECT_GT(closedEarly, 0);
}

TEST_F(AdsTest, InterstitialLoadsOnceAndShowsOnce) {
  Install("always");
  auto ad = sdk().networkA().CreateInterstitial("full-unit");
  ad->OnAdLoaded += [this] { log().Add("loaded"); };
  ad->OnAdOpening += [this] { log().Add("opening"); };
  ad->OnAdClosed += [this] { log().Add("closed"); };
  ad->LoadAd(AdRequest{});
  EXPECT_FALSE(ad->IsLoaded());
  host().Seconds(1);
  ASSERT_TRUE(ad->IsLoaded());
  ad->Show();
  ad->LoadAd(AdRequest{});  // refused: one load per interstitial
  // The game drops its handle after showing; the ad still ends properly.
  std::weak_ptr<sdk::InterstitialAd> weak = ad;
  ad.reset();
  host().Seconds(10);
  EXPECT_EQ(log().Names(), (std::vector<std::string>{"loaded", "opening", "closed"}));
  EXPECT_TRUE(weak.expired()) << "released once closed";
}

TEST_F(AdsTest, ASecondFullScreenAdWhileOneIsOnScreenClosesAtOnce) {
  Install("always");
  LoadVideo();
  auto inter = sdk().networkA().CreateInterstitial("full-unit");
  inter->OnAdClosed += [this] { log().Add("interstitial_closed"); };
  inter->LoadAd(AdRequest{});
  host().Seconds(1);
  log().Clear();
  Rewarded().Show();
  host().Frames(2);
  ASSERT_TRUE(sdk().adSimulator().card());
  inter->Show();
  host().Frames(1);
  EXPECT_EQ(log().Names(), (std::vector<std::string>{"opening", "interstitial_closed"}));
  EXPECT_EQ(sdk().adSimulator().card()->format, sdk::AdFormat::RewardedVideo);
}

TEST_F(AdsTest, BannerLoadsShowsHidesAndReportsNoFill) {
  Install("always");
  auto banner = sdk().networkA().CreateBanner("banner-unit", sdk::AdSize::Banner(), sdk::AdPosition::Bottom);
  banner->OnAdLoaded += [this] { log().Add("loaded"); };
  banner->OnAdFailedToLoad += [this](const std::string& m) { log().Add("failed:" + m); };
  banner->LoadAd(AdRequest{}.AddTestDevice(AdRequest::kTestDeviceSimulator));
  EXPECT_FALSE(sdk().networkA().bannerVisible());
  host().Seconds(1);
  EXPECT_EQ(log().Names(), std::vector<std::string>{"loaded"});
  EXPECT_TRUE(sdk().networkA().bannerVisible()) << "shown by default once loaded";
  banner->Hide();
  EXPECT_FALSE(sdk().networkA().bannerVisible());
  banner->Show();
  EXPECT_TRUE(sdk().networkA().bannerVisible());

  // A refresh that finds nothing reports it and keeps the ad on screen.
  sdk().adSimulator().SetSettings(*sdk::AdSimulatorSettings::Parse("never,delay=0.5"));
  banner->LoadAd(AdRequest{});
  host().Seconds(1);
  EXPECT_EQ(log().Names(), (std::vector<std::string>{"loaded", "failed:No fill"}));
  EXPECT_TRUE(sdk().networkA().bannerVisible());

  // A destroyed banner raises nothing more.
  banner->LoadAd(AdRequest{});
  banner->Destroy();
  host().Seconds(2);
  EXPECT_EQ(log().events.size(), 2u);
  EXPECT_FALSE(sdk().networkA().bannerVisible());
}

TEST_F(AdsTest, ALoadInFlightReplacedByANewOneRaisesOnce) {
  Install("always,delay=1");
  auto banner = sdk().networkA().CreateBanner("banner-unit", sdk::AdSize::Banner(), sdk::AdPosition::Bottom);
  banner->OnAdLoaded += [this] { log().Add("loaded"); };
  banner->LoadAd(AdRequest{});
  host().Seconds(0.5);
  banner->LoadAd(AdRequest{});
  host().Seconds(3);
  EXPECT_EQ(log().Count("loaded"), 1);
}

struct NetworkBCase {
  const char* ads;
  const char* placement;
  sdk::ShowResult result;
};

TEST_F(AdsTest, NetworkBShowResultsFollowTheViewerSetting) {
  const NetworkBCase cases[] = {
      {"always", sdk::AdNetworkB::kRewardedPlacement, sdk::ShowResult::Finished},
      {"close-early", sdk::AdNetworkB::kRewardedPlacement, sdk::ShowResult::Skipped},
      {"fail", sdk::AdNetworkB::kRewardedPlacement, sdk::ShowResult::Failed},
      {"always", "", sdk::ShowResult::Finished},  // the default placement
      {"close-early", "video", sdk::ShowResult::Skipped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ads) + " " + c.placement);
    Install(c.ads);
    auto& b = sdk().networkB();
    EXPECT_FALSE(b.isInitialized());
    EXPECT_FALSE(b.IsReady(c.placement));
    host().Seconds(2);
    ASSERT_TRUE(b.isInitialized());
    ASSERT_TRUE(b.IsReady(c.placement));
    std::vector<sdk::ShowResult> results;
    b.Show(c.placement, [&](sdk::ShowResult r) { results.push_back(r); });
    EXPECT_TRUE(results.empty()) << "never inside Show";
    EXPECT_FALSE(b.IsReady(c.placement));
    host().Seconds(10);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], c.result);
    EXPECT_TRUE(b.IsReady(c.placement)) << "the placement loads again after a show";
  }
}

TEST_F(AdsTest, NetworkBFailsWhatIsNotReady) {
  Install("never");
  auto& b = sdk().networkB();
  std::vector<sdk::ShowResult> results;
  b.Show(sdk::AdNetworkB::kRewardedPlacement, [&](sdk::ShowResult r) { results.push_back(r); });  // not initialised
  host().Seconds(3);
  EXPECT_TRUE(b.isInitialized());
  EXPECT_FALSE(b.IsReady(sdk::AdNetworkB::kRewardedPlacement));
  b.Show(sdk::AdNetworkB::kRewardedPlacement, [&](sdk::ShowResult r) { results.push_back(r); });  // no fill
  b.Show("no-such-placement", [&](sdk::ShowResult r) { results.push_back(r); });
  EXPECT_EQ(results.size(), 1u);
  host().Frames(1);
  EXPECT_EQ(results, std::vector<sdk::ShowResult>(3, sdk::ShowResult::Failed));
  EXPECT_FALSE(sdk().adSimulator().card());
}

TEST_F(AdsTest, TheCardTakesTheTapsAndTheGameSeesNone) {
  // The viewer is the player: only the close button ends the card.
  Install("always,viewer=player,length=5");
  LoadVideo();
  log().Clear();
  Rewarded().Show();
  host().Frames(2);
  ASSERT_TRUE(sdk().adSimulator().card());
  EXPECT_TRUE(sdk().holdsInput());

  // A tap away from the close button does nothing, and the game sees no touch.
  host().Tap(360, 640);
  int touchesSeen = 0;
  for (int i = 0; i < 5; ++i) {
    host().Frames(1);
    touchesSeen += engine::Input::touchCount();
  }
  EXPECT_EQ(touchesSeen, 0);
  EXPECT_TRUE(sdk().adSimulator().card());

  // The close button before the countdown ends: closed early, no reward.
  const auto layout = sdk::AdCardLayout::For(engine::Screen::width(), engine::Screen::height());
  host().Tap(layout.closeCentre.x, layout.closeCentre.y);
  host().Frames(3);
  EXPECT_FALSE(sdk().adSimulator().card());
  EXPECT_EQ(log().Names(), (std::vector<std::string>{"opening", "closed"}));
  EXPECT_FALSE(sdk().holdsInput());
  EXPECT_TRUE(engine::Input::State().enabled());
  host().Tap(100, 100);
  host().Frames(1);
  EXPECT_EQ(engine::Input::touchCount(), 1) << "the game has its input back";
}

TEST_F(AdsTest, ClosingAfterTheCountdownKeepsTheRewardAndBackClosesToo) {
  Install("always,viewer=player,length=2");
  LoadVideo();
  log().Clear();
  Rewarded().Show();
  host().Seconds(3);
  EXPECT_EQ(log().Names(), (std::vector<std::string>{"opening", "rewarded"})) << "waits for the player";
  host().Key("escape");
  host().Frames(2);
  EXPECT_EQ(log().Names(), (std::vector<std::string>{"opening", "rewarded", "closed"}));
}

TEST_F(AdsTest, TheCardGivesBackTheInputStateItFound) {
  // Input switched off by the game (a touch guard) stays off after the ad.
  Install("always");
  LoadVideo();
  engine::Input::State().SetEnabled(false);
  Rewarded().Show();
  host().Seconds(8);
  EXPECT_FALSE(sdk().adSimulator().card());
  EXPECT_FALSE(engine::Input::State().enabled());
}

}  // namespace
}  // namespace kelvora::testing
