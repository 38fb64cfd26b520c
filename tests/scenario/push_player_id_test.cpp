// SPDX-License-Identifier: MIT
// Push notifications in a whole boot against the real embedded backend: the push service starts
// with the boot, the device's push player id reaches the backend's player record once signed in
// and is kept on the device only after the backend's reply (a lost upload keeps nothing and the
// next launch sends it again); offline it is never asked for.
#include <nlohmann/json.hpp>

#include "core/game_main_controller.h"
#include "engine/core/debug.h"
#include "engine/core/scene.h"
#include "engine/prefs/player_prefs.h"
#include "platform/push_notification.h"
#include "scenes/boot.h"
#include "scenes/loading_overlays.h"
#include "scenes/ui_resources.h"
#include "sdk/sdk_services.h"
#include "support/online_scenario.h"

namespace kelvora::testing {
namespace {

class PushPlayerId : public OnlineScenario {
 protected:
  // A launch of the app through its boot scene; `url` "" is --backend off.
  void Boot(std::optional<std::string> url = std::nullopt, sdk::SdkOptions sdkOptions = {}) {
    StartGame(url);
    sdk::SdkServices::Install(game_->runtime(), std::move(sdkOptions));
    RegisterUiResources(game_->host().resources());
    RegisterLoadingOverlays(game_->host().resources());
    auto& scenes = game_->runtime().scenes();
    RegisterBootScene(scenes);
    scenes.Register("SceneHome", [](engine::Scene&) {
      engine::GameObject::Create("HomeController").AddComponent<GameMainController>();
    });
    scenes.LoadScene(kBootSceneName);
    game_->Frames(1);
  }

  // The push id in the backend's record of this player; empty when none is stored.
  std::string ServerPushId(const std::string& playerId) {
    auto db = server::OpenDatabase(backend_->databaseUrl());
    EXPECT_TRUE(Succeeded(db));
    if (!db) return "?";
    auto store = server::Store::Open(**db, false);
    EXPECT_TRUE(store.ok());
    if (!store.ok()) return "?";
    auto& conn = (*store)->connection();
    EXPECT_TRUE(Succeeded(conn.Prepare("test_push_id", "SELECT push_id FROM players WHERE player_id = $1")));
    const server::SqlValue params[] = {playerId};
    auto outcome = conn.Run("test_push_id", params);
    auto* result = outcome ? &outcome.value() : nullptr;
    EXPECT_NE(result, nullptr);
    if (!result || result->rows.size() != 1) return "?";
    return result->rows[0].Text(0);
  }

  static std::string StoredPushId() { return engine::PlayerPrefs::GetString(PushNotification::PUSH_PLAYER_ID_KEY, ""); }
};

TEST_P(PushPlayerId, SignedInBootUploadsTheIdAndKeepsItAfterTheReply) {
  Boot();
  // Nothing in the boot asks for the service by name: the boot controller's subscription makes it.
  ASSERT_NE(engine::FindObjectOfType<PushNotification>(), nullptr);
  auto& push = sdk::SdkServices::Get().push();
  ASSERT_TRUE(StepUntil([&] { return push.started(); }, 1));
  EXPECT_EQ(push.tags().at("appID"), engine::Application::identifier());
  EXPECT_TRUE(SignIn());
  PushNotification& service = *PushNotification::Instance();
  const std::string playerId = GSM::Instance()->playerID;
  ASSERT_FALSE(playerId.empty());

  // The push service answers with its ids; the upload is then in flight, nothing kept yet.
  ASSERT_TRUE(StepUntil([&] { return service.isUpdatePlayerID; }, 5));
  EXPECT_EQ(StoredPushId(), "");
  ASSERT_TRUE(StepUntil([&] { return StoredPushId() != ""; }, 10));
  EXPECT_EQ(StoredPushId(), push.playerId());
  EXPECT_EQ(ServerPushId(playerId), push.playerId());

  // The next launch of this installation sends the same id to the same player once more.
  const std::string first = push.playerId();
  engine::LogCapture log;
  Boot();
  EXPECT_TRUE(SignIn());
  ASSERT_TRUE(StepUntil([] { return PushNotification::Instance()->isUpdatePlayerID; }, 5));
  ASSERT_TRUE(Settle());
  game_->Seconds(1);
  EXPECT_EQ(sdk::SdkServices::Get().push().playerId(), first);
  EXPECT_EQ(log.Count("PushNotification: player id " + first), 1);
  EXPECT_EQ(StoredPushId(), first);
  EXPECT_EQ(ServerPushId(playerId), first);
}

TEST_P(PushPlayerId, AnUploadWithoutAReplyKeepsNothingAndTheNextLaunchSendsItAgain) {
  Boot();
  ASSERT_TRUE(SignIn());
  const std::string playerId = GSM::Instance()->playerID;
  // The backend goes away between the sign-in and the upload.
  backend_.reset();
  ASSERT_TRUE(StepUntil([] { return PushNotification::Instance()->isUpdatePlayerID; }, 5));
  ASSERT_TRUE(Settle());
  game_->Seconds(1);
  EXPECT_EQ(StoredPushId(), "");

  StartBackend();
  EXPECT_EQ(ServerPushId(playerId), "");
  Boot();
  ASSERT_TRUE(SignIn());
  ASSERT_TRUE(StepUntil([] { return StoredPushId() != ""; }, 10));
  EXPECT_EQ(StoredPushId(), sdk::SdkServices::Get().push().playerId());
  EXPECT_EQ(ServerPushId(playerId), StoredPushId());
}

TEST_P(PushPlayerId, OfflineBootNeverAsksForTheIds) {
  engine::LogCapture log;
  Boot(std::string());
  GSM& gsm = *GSM::Instance();
  ASSERT_TRUE(StepUntil([&] { return gsm.isLoginComplete; }, 25));
  EXPECT_FALSE(gsm.isLogin);
  game_->Seconds(2);
  EXPECT_TRUE(sdk::SdkServices::Get().push().started());
  EXPECT_FALSE(PushNotification::Instance()->isUpdatePlayerID);
  EXPECT_FALSE(log.Contains("PushNotification: player id"));
  EXPECT_EQ(StoredPushId(), "");
}

TEST_P(PushPlayerId, TheNotificationTheGameWasOpenedFromReachesTheBootController) {
  sdk::SdkOptions options;
  options.notification = nlohmann::json{{"action_type", "comeback_and_unlock_song"}};
  engine::LogCapture log;
  Boot(std::nullopt, std::move(options));
  game_->Seconds(0.5);
  EXPECT_EQ(log.Count("HandleNotificationOpened"), 1);
  // The boot controller is the one subscriber this early.
  EXPECT_EQ(log.Count("listSubscribe length now 1"), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, PushPlayerId, ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres),
                         DbEngineName);

}  // namespace
}  // namespace kelvora::testing
