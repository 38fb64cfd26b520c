// SPDX-License-Identifier: MIT
// PushNotification on the push stand-in: start-up tag, subscription rules, which opened
// notifications reach subscribers, and the id question only after sign-in.
#include <gtest/gtest.h>

#include <vector>

#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/core/game_object.h"
#include "engine/prefs/player_prefs.h"
#include "online/gsm.h"
#include "platform/push_notification.h"
#include "sdk/sdk_services.h"
#include "support/test_host.h"

namespace kelvora {
namespace {

using testing::TestHost;

class Receiver : public engine::Component, public IPushNotification {
 public:
  void HandleNotificationOpened(const nlohmann::json& data) override { received.push_back(data); }
  std::vector<nlohmann::json> received;
};

class PushNotificationTest : public ::testing::Test {
 protected:
  sdk::PushService& push() { return sdk::SdkServices::Get().push(); }
  Receiver& MakeReceiver() { return engine::GameObject::Create("Receiver").AddComponent<Receiver>(); }
  TestHost host;
};

TEST_F(PushNotificationTest, StartsTheServiceTaggedWithThePackage) {
  PushNotification::Instance();
  host.Frames(2);
  EXPECT_TRUE(push().started());
  EXPECT_EQ(push().appId(), PushNotification::Instance()->appID);
  EXPECT_EQ(push().inFocusDisplay(), sdk::InFocusDisplay::Notification);
  ASSERT_EQ(push().tags().count("appID"), 1u);
  EXPECT_EQ(push().tags().at("appID"), engine::Application::identifier());
}

TEST_F(PushNotificationTest, OpenedNotificationsReachEachSubscriberOnceInOrder) {
  Receiver& a = MakeReceiver();
  Receiver& b = MakeReceiver();
  PushNotification::SubscribePushNotification(&a);
  PushNotification::SubscribePushNotification(&b);
  PushNotification::SubscribePushNotification(&a);  // held once
  EXPECT_EQ(PushNotification::listSubscribe().size(), 2u);

  struct Case {
    const char* what;
    std::optional<nlohmann::json> data;
    bool inFocus;
    bool delivered;
  };
  const std::vector<Case> cases = {
      {"background with data", nlohmann::json{{"action_type", "comeback_and_unlock_song"}}, false, true},
      {"in front", nlohmann::json{{"action_type", "x"}}, true, false},
      {"no custom data", std::nullopt, false, false},
      {"empty custom data", nlohmann::json::object(), false, false},
      {"custom data that is not a map", nlohmann::json::array({1, 2}), false, false},
  };
  PushNotification::Instance();
  host.Frames(2);
  int expected = 0;
  double at = engine::Time::unscaledTime();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    at += 0.5;
    push().QueueOpenedNotification(c.data, at, c.inFocus);
    engine::LogCapture log;
    host.Seconds(0.6);
    EXPECT_EQ(log.Count("HandleNotificationOpened"), 1);
    if (c.delivered) ++expected;
    EXPECT_EQ(log.Count("listSubscribe length now 2"), c.delivered ? 1 : 0);
    ASSERT_EQ(static_cast<int>(a.received.size()), expected);
    ASSERT_EQ(static_cast<int>(b.received.size()), expected);
  }
  EXPECT_EQ(a.received.front()["action_type"], "comeback_and_unlock_song");

  PushNotification::UnSubscribePushNotification(&a);
  EXPECT_EQ(PushNotification::listSubscribe(), std::vector<IPushNotification*>{&b});
}

TEST_F(PushNotificationTest, DestroyedSubscriberIsDroppedInsteadOfCalled) {
  Receiver& gone = MakeReceiver();
  Receiver& kept = MakeReceiver();
  PushNotification::SubscribePushNotification(&gone);
  PushNotification::SubscribePushNotification(&kept);
  engine::Destroy(gone.gameObject());
  host.Frames(1);
  EXPECT_EQ(PushNotification::listSubscribe(), std::vector<IPushNotification*>{&kept});
  PushNotification::Instance()->HandleNotificationOpened(nlohmann::json{{"k", 1}}, false);
  EXPECT_EQ(kept.received.size(), 1u);
}

TEST_F(PushNotificationTest, IdsAreAskedOnlyAfterSignInAndOnce) {
  PushNotification& p = *PushNotification::Instance();
  host.Seconds(3);  // offline: never signed in
  EXPECT_FALSE(p.isUpdatePlayerID);
  EXPECT_EQ(PushNotification::GetPushPlayerID(), "");

  GSM& gsm = *GSM::Instance();
  gsm.isLoginComplete = true;
  gsm.isLogin = true;
  engine::LogCapture log;
  host.Seconds(1);
  EXPECT_TRUE(p.isUpdatePlayerID);
  // One question in flight at a time, so one answer: the id is logged (and sent) once.
  EXPECT_EQ(log.Count("PushNotification: player id " + push().playerId()), 1);
  // No backend client here: nothing reached the backend, so nothing is stored.
  EXPECT_EQ(PushNotification::GetPushPlayerID(), "");

  PushNotification::SetPushPlayerID("abc");
  EXPECT_EQ(engine::PlayerPrefs::GetString("one_signal_player_id"), "abc");
}

}  // namespace
}  // namespace kelvora
