// SPDX-License-Identifier: MIT
// Scene changes behind the scene-change overlay with the scene history, and the lifetimes of the
// two loading overlays, on a headless host with two small scenes.
#include <gtest/gtest.h>

#include "core/alpha_loading.h"
#include "core/game_main_controller.h"
#include "core/scene_loading.h"
#include "engine/core/debug.h"
#include "engine/core/game_object.h"
#include "engine/core/runtime.h"
#include "engine/core/scene.h"
#include "engine/resources/resources.h"
#include "scenes/loading_overlays.h"
#include "support/test_host.h"

namespace kelvora::testing {
namespace {

constexpr const char* kHome = "SceneHome";
constexpr const char* kGame = "TamvoloGame";

class SceneFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterLoadingOverlays(host.host().resources());
    auto& scenes = host.runtime().scenes();
    for (const char* name : {kHome, kGame}) {
      scenes.Register(name, [](engine::Scene&) {
        engine::GameObject::Create("Controller").AddComponent<GameMainController>();
      });
    }
    scenes.LoadScene(kHome);
    host.Frames(2);
    SceneControllerBase::sceneHistories().clear();
  }

  std::string Active() { return host.runtime().scenes().GetActiveScene().name(); }
  GameMainController* Controller() { return engine::FindObjectOfType<GameMainController>(); }

  TestHost host;
};

TEST_F(SceneFlow, ChangeSceneKeepsTheHistoryAndShowsTheOverlayUntilJustAfterTheNextStart) {
  SceneLoading* overlay = SceneLoading::Instance();
  ASSERT_NE(overlay, nullptr);
  host.Seconds(0.5);
  ASSERT_FALSE(overlay->isShown()) << "the first start hides the overlay";

  ASSERT_TRUE(Controller()->ChangeScene(kGame, true));
  EXPECT_EQ(SceneControllerBase::sceneHistories(), std::vector<std::string>{kHome});
  EXPECT_TRUE(overlay->isShown());
  EXPECT_EQ(overlay->loadingText->text, "0%");
  host.Frames(2);
  EXPECT_EQ(Active(), kGame);
  EXPECT_EQ(SceneLoading::Instance(), overlay) << "one overlay for the whole process";
  EXPECT_EQ(overlay->loadStatus, 100) << "the new scene's start ends it";
  EXPECT_TRUE(overlay->isShown()) << "still visible for 0.2 s";
  host.Seconds(0.25);
  EXPECT_FALSE(overlay->isShown());

  // Coming back with isStack pops the home scene off again.
  ASSERT_TRUE(Controller()->ChangeScene(kHome, true));
  host.Frames(2);
  EXPECT_EQ(Active(), kHome);
  EXPECT_TRUE(SceneControllerBase::sceneHistories().empty());

  // Without isStack the history is left alone.
  ASSERT_TRUE(Controller()->ChangeScene(kGame, false));
  host.Frames(2);
  Controller()->BackToHomeScreen();
  host.Frames(2);
  EXPECT_EQ(Active(), kHome);
  EXPECT_TRUE(SceneControllerBase::sceneHistories().empty());
}

TEST_F(SceneFlow, AChangeToAnUnknownSceneChangesNothing) {
  SceneLoading* overlay = SceneLoading::Instance();
  host.Seconds(0.5);
  engine::LogCapture log;
  EXPECT_FALSE(Controller()->ChangeScene("NoSuchScene", true));
  EXPECT_TRUE(log.Contains("NoSuchScene"));
  EXPECT_FALSE(overlay->isShown()) << "an overlay for a scene that never comes would never go";
  EXPECT_TRUE(SceneControllerBase::sceneHistories().empty());
  host.Frames(3);
  EXPECT_EQ(Active(), kHome);
}

TEST_F(SceneFlow, TheCountCreepsButNeverReachesAHundredByItself) {
  SceneLoading* overlay = SceneLoading::Instance();
  host.Seconds(0.5);
  overlay->StartLoading();
  int last = 0;
  bool moved = false;
  for (int i = 0; i < 3000; ++i) {
    host.Frames(1);
    ASSERT_GE(overlay->loadStatus, last);
    ASSERT_LE(overlay->loadStatus, 99);
    moved = moved || overlay->loadStatus > 0;
    last = overlay->loadStatus;
  }
  EXPECT_TRUE(moved);
  EXPECT_EQ(last, 99) << "3000 frames are plenty to creep all the way";
  EXPECT_EQ(overlay->loadingText->text, "99%");
  EXPECT_EQ(SceneLoading::Creep(100), 100);
  EXPECT_EQ(SceneLoading::Creep(99), 99);
}

TEST_F(SceneFlow, AStartRightAfterAnEndKeepsTheOverlayUp) {
  SceneLoading* overlay = SceneLoading::Instance();
  overlay->EndLoading();
  overlay->StartLoading();
  host.Seconds(0.4);
  EXPECT_TRUE(overlay->isShown()) << "the hide left over from the end must not cut the new change short";
}

TEST_F(SceneFlow, AnAlphaLoadingNeverEndedGoesWithItsSceneAndTheNextStartsAtZero) {
  AlphaLoading* first = AlphaLoading::Instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(AlphaLoading::Instance(), first);
  host.Seconds(2);
  EXPECT_GT(first->loadStatus, 0);
  engine::Ref<AlphaLoading> held(first);

  Controller()->ChangeScene(kGame, false);
  host.Frames(2);
  EXPECT_FALSE(held);
  EXPECT_EQ(AlphaLoading::Current(), nullptr);
  AlphaLoading* second = AlphaLoading::Instance();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->loadStatus, 0);
  host.Frames(1);
  EXPECT_EQ(second->loadingText->text.back(), '%');
}

TEST_F(SceneFlow, AlphaLoadingEndsByRequestOrAfterItsLongestTime) {
  struct Case {
    const char* name;
    bool endByRequest;
  };
  for (const Case& c : {Case{"EndLoading", true}, Case{"maxTimeDestroy", false}}) {
    SCOPED_TRACE(c.name);
    AlphaLoading* overlay = AlphaLoading::Instance();
    ASSERT_NE(overlay, nullptr);
    engine::Ref<AlphaLoading> held(overlay);
    host.Frames(1);
    if (c.endByRequest) {
      overlay->EndLoading();
    } else {
      overlay->maxTimeDestroy = 1;
      host.Seconds(0.9);
      EXPECT_FALSE(overlay->isEnding());
      host.Seconds(0.2);
    }
    ASSERT_TRUE(held);
    EXPECT_TRUE(overlay->isEnding());
    EXPECT_EQ(overlay->loadStatus, 100);
    EXPECT_EQ(overlay->loadingText->text, "100%");
    host.Seconds(0.3);
    EXPECT_FALSE(held) << "destroyed 0.2 s after the end";
    EXPECT_EQ(AlphaLoading::Current(), nullptr);
  }
}

TEST_F(SceneFlow, ASecondAlphaLoadingOverlayRemovesItself) {
  AlphaLoading* held = AlphaLoading::Instance();
  engine::GameObject* extra = engine::Resources::Instantiate(kAlphaLoadingCanvasResource);
  ASSERT_NE(extra, nullptr);
  engine::Ref<engine::GameObject> extraRef(extra);
  host.Frames(1);
  EXPECT_FALSE(extraRef);
  EXPECT_EQ(AlphaLoading::Instance(), held);
}

TEST_F(SceneFlow, AStartWhileEndingKeepsTheOverlayAndStartsOverAtZero) {
  AlphaLoading* overlay = AlphaLoading::Instance();
  engine::Ref<AlphaLoading> held(overlay);
  host.Frames(1);
  overlay->End();
  AlphaLoading* again = AlphaLoading::Instance();
  ASSERT_EQ(again, overlay);
  again->StartLoading();
  host.Seconds(0.5);
  EXPECT_TRUE(held) << "a download that starts as another ends still has its overlay";
  EXPECT_FALSE(overlay->isEnding());
  EXPECT_LT(overlay->loadStatus, 100);
}

}  // namespace
}  // namespace kelvora::testing
