// SPDX-License-Identifier: MIT
// LoadingMainController: the boot scene's controller — frame rate, analytics, the two event-log
// kinds, the backend sign-in, the background load of the home scene held until the backend is
// done, and the boot screen's five-second progress bar with its two labels.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "core/scene_controller_base.h"
#include "engine/core/scene.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "online/gs_data.h"
#include "platform/push_notification.h"

namespace kelvora {

class LoadingMainController : public SceneControllerBase, public IPushNotification {
 public:
  static constexpr float StartWitdh = 76.86f;
  static constexpr float EndWidth = 634.32f;
  static constexpr float MAX_TIME_LOADING = 5.0f;
  static constexpr const char* kHomeSceneName = "SceneHome";
  static constexpr const char* kBackendObjectName = "GSMComponent";

  // Set in the scene.
  engine::Ref<engine::UiImage> fill;
  engine::Ref<engine::Text> percentText;

  std::shared_ptr<engine::SceneLoadOperation> loading;
  float timeLoading = 0;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // The data of an opened push notification: recognised, and deliberately left without effect.
  void HandleNotificationOpened(const nlohmann::json& data) override;

  // The member of the remote configuration that holds the house-ad entries.
  static constexpr const char* kHouseAdsConfigKey = "list_ads";
  // Hands the configuration's house-ad list, when it has one, to the ads module.
  static void CacheHouseAds(const std::optional<GSData>& config);

  // The outcomes of the backend sign-in.
  static void OnLoginSuccess();
  static void OnLoginFail();

  // Whether the home scene's activation is being held for the backend or the stored catalogue.
  bool activationHeld() const { return loading && !loading->allowSceneActivation; }

 private:
  // The home waits for the sign-in (when the boot signs in) and for the stored catalogue.
  bool waitsForSignIn_ = false;
  // One log line with the boot's length when the home scene takes over.
  static void LogWhenHomeActivates(engine::SceneManager& scenes);
};

}  // namespace kelvora
