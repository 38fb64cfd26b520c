// SPDX-License-Identifier: MIT
// Scenario support for whole launches of the game through its boot scene on the shared data
// folder against the embedded backend, and a player's taps on what is on screen.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/core/scene.h"
#include "engine/ui/event_system.h"
#include "engine/ui/layout.h"
#include "engine/ui/selectable.h"
#include "player/user_local_data.h"
#include "scenes/ads_resources.h"
#include "scenes/boot.h"
#include "scenes/loading_overlays.h"
#include "scenes/scene_home.h"
#include "scenes/tamvolo_game.h"
#include "scenes/ui_resources.h"
#include "sdk/sdk_services.h"
#include "songs/home_main_controller.h"
#include "songs/list_song_controller.h"
#include "songs/songs_service.h"
#include "support/online_scenario.h"
#include "support/result_assertions.h"

namespace kelvora::testing {

class HomeScenario : public OnlineScenario {
 protected:
  // Called for every scene the launch loads, before its first frame.
  virtual void OnSceneLoaded(engine::Scene&) {}

  // The app's start as `kelvora --ads always` makes it (or with `sdkOptions`), on the shared
  // data folder.
  void Boot(std::optional<sdk::SdkOptions> sdkOptions = std::nullopt) {
    engine::HostOptions options;
    options.dataDir = dataDir_;
    options.deviceId = deviceId_;
    game_ = std::make_unique<TestHost>(options);
    if (!sdkOptions) {
      auto ads = sdk::AdSimulatorSettings::Parse("always");
      ASSERT_TRUE(Succeeded(ads));
      sdkOptions.emplace();
      sdkOptions->ads = *ads;
    }
    sdk_ = &sdk::SdkServices::Install(game_->runtime(), std::move(*sdkOptions));
    backend_->ConfigureGame(game_->runtime());
    engine::ResourceStore& resources = game_->host().resources();
    RegisterUiResources(resources);
    RegisterAdsResources(resources);
    RegisterLoadingOverlays(resources);
    auto& scenes = game_->runtime().scenes();
    RegisterBootScene(scenes);
    RegisterTamvoloGameScene(scenes);
    RegisterSceneHome(scenes);
    scenes.AddSceneLoadedListener([this](engine::Scene& scene) { OnSceneLoaded(scene); });
    scenes.LoadScene(kBootSceneName);
    game_->Frames(1);
  }

  std::string Active() { return game_->runtime().scenes().GetActiveScene().name(); }
  HomeMainController& Home() { return *HomeMainController::Instance.get(); }
  ListSongController& List() { return *Home().listSongController.get(); }
  SongsService& Songs() { return *SongsService::Instance(); }
  UserLocalData& User() { return *UserLocalData::Instance(); }

  // Waits for the home scene to be up, its list's jump done and no full-screen ad in the way.
  bool WaitForHome(double seconds = 30) {
    if (!StepUntil([&] {
          return Active() == kSceneHomeName && HomeMainController::Instance && Home().listSongController;
        }, seconds)) {
      return false;
    }
    game_->Seconds(ListSongController::kJumpDuration + 0.5);
    return StepUntil([&] { return !sdk_->adSimulator().fullScreenBusy(); }, 15);
  }

  // A finger on the middle of `target`: it must be what a touch there reaches (nothing on top
  // of it, inside the screen), then the tap goes through the input like any other.
  void TapOn(engine::Component& target) {
    ASSERT_TRUE(StepUntil([&] { return !sdk_->adSimulator().fullScreenBusy(); }, 15));
    auto* rt = dynamic_cast<engine::RectTransform*>(&target.transform());
    ASSERT_NE(rt, nullptr) << target.gameObject().name;
    ASSERT_TRUE(target.gameObject().activeInHierarchy()) << target.gameObject().name << " is hidden";
    const engine::Rect r = engine::UILayout::GetScreenRect(*rt);
    const engine::Vector2 at{r.x + r.width / 2, r.y + r.height / 2};
    engine::GameObject* hit = nullptr;
    engine::GameObject* handler = nullptr;
    // A player waits for an overlay on its way out (the scene change's fades after 0.2 s).
    StepUntil([&] {
      hit = engine::EventSystem::Get().RaycastTopMost(at);
      handler = engine::EventSystem::GetEventHandler<engine::IPointerClickHandler>(hit);
      return handler == &target.gameObject();
    }, 2);
    std::string path = "nothing";
    if (hit) {
      path = hit->name;
      for (engine::Transform* t = hit->transform().parent(); t; t = t->parent()) path = t->gameObject().name + "/" + path;
    }
    ASSERT_EQ(handler, &target.gameObject()) << "a tap on " << target.gameObject().name << " reaches " << path;
    game_->Tap(at.x, at.y);
    game_->Frames(2);
  }
  void TapButton(engine::GameObject& root, const std::string& name) {
    for (engine::Button* b : root.GetComponentsInChildren<engine::Button>(true)) {
      if (b->gameObject().name == name) return TapOn(*b);
    }
    FAIL() << "no button " << name << " under " << root.name;
  }
  void TapTab(const engine::Ref<TabHeader>& tab) {
    ASSERT_TRUE(tab);
    TapOn(*tab->gameObject().GetComponent<engine::Button>());
    game_->Seconds(ListSongController::kJumpDuration + 0.2);
  }
  sdk::SdkServices* sdk_ = nullptr;
};

}  // namespace kelvora::testing
