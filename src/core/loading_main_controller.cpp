// SPDX-License-Identifier: MIT
// LoadingMainController: the start-up sequence and the boot screen's progress.
#include "core/loading_main_controller.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "ads/ads_manager.h"
#include "ads/ads_module.h"
#include "core/common_config.h"
#include "core/game_config.h"
#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/core/runtime.h"
#include "online/gs_backend.h"
#include "online/gs_log.h"
#include "online/gsm.h"
#include "online/gsm_service.h"
#include "player/user_local_data.h"
#include "sdk/sdk_services.h"
#include "songs/songs_service.h"

namespace kelvora {

void LoadingMainController::Awake() {
  engine::Application::SetTargetFrameRate(60);
  PushNotification::SubscribePushNotification(this);
  sdk::SdkServices::Get().analytics().Initialize(engine::Application::version());
}

void LoadingMainController::HandleNotificationOpened(const nlohmann::json& data) {
  // Only the boot scene listens this early: the home screen, which decides what the
  // notification opens, takes it when it starts.
  if (PushNotification* push = PushNotification::Instance()) push->launchNotification = data;
}

void LoadingMainController::Start() {
  SceneControllerBase::Start();
  // A large stored catalogue is built on the worker while the sign-in goes on; the home waits
  // for it, so that it opens on the whole list.
  SongsService::Instance()->PrepareStoredCatalogue();
  GSLogSystem* logs = GSLogSystem::Instance();
  logs->AddLogController(std::make_unique<GSLogPlayerCoin>());
  logs->AddLogController(std::make_unique<GSLogPlayerRevival>());

  engine::SceneManager& scenes = engine::Runtime::Get().scenes();
  loading = scenes.LoadSceneAsync(kHomeSceneName);
  if (loading) LogWhenHomeActivates(scenes);
  if (UserLocalData::Instance()->GetNumberTimePlayGame() >= GameConfig::Instance()->NUMBER_TIME_PLAY_GAME_TO_LOGIN_GS) {
    sdk::BackendHost& host = GSBackend::CreateHost();
    host.gameObject().name = kBackendObjectName;
    waitsForSignIn_ = true;
    GSM* gsm = GSM::Instance();
    gsm->callbackLoginSuccess.push_back(&LoadingMainController::OnLoginSuccess);
    gsm->callbackLoginFail.push_back(&LoadingMainController::OnLoginFail);
  } else {
    GSM::Instance()->isLoginComplete = true;
    SongsService::Instance()->CheckAndUnlockFirstSongLocal();
  }
  if (loading && (waitsForSignIn_ || SongsService::Instance()->IsCatalogueLoading())) loading->allowSceneActivation = false;
  AdsManager::Instance()->Init();
}

void LoadingMainController::LogWhenHomeActivates(engine::SceneManager& scenes) {
  // The boot scene is gone by the time home activates, so the listener must not touch this
  // controller; it removes itself after its one line (the start-up benchmark waits for it).
  auto id = std::make_shared<int>(0);
  *id = scenes.AddSceneLoadedListener([&scenes, id](engine::Scene& scene) {
    if (scene.name() != kHomeSceneName) return;
    engine::Debug::Log(fmt::format("Boot: {} active after {} frames, {:.3f} s of game time", kHomeSceneName,
                                   engine::Time::frameCount(), engine::Time::unscaledTime()));
    scenes.RemoveSceneLoadedListener(*id);
  });
}

void LoadingMainController::Update() {
  SceneControllerBase::Update();
  const float t = std::min(timeLoading, MAX_TIME_LOADING);
  if (engine::UiImage* bar = fill.get()) {
    engine::RectTransform& rt = bar->rectTransform();
    rt.sizeDelta.x = StartWitdh + (t / MAX_TIME_LOADING) * (EndWidth - StartWitdh);
  }
  engine::Text* label = percentText.get();
  if (label) label->text = "Loading songs..." + std::to_string(static_cast<int>(t / MAX_TIME_LOADING * 100)) + "%";
  timeLoading += engine::Time::deltaTime();
  if (label && loading && loading->progress() > 0.5f && timeLoading > MAX_TIME_LOADING) {
    const int limit = GSM::request_time_out;
    const double left = std::ceil(static_cast<double>(limit / 1000) - timeLoading);
    const int n = static_cast<int>(std::clamp(left, 0.0, static_cast<double>(limit)));
    label->text = "Check internet..." + std::to_string(n) + "s";
  }
  if (activationHeld() && (!waitsForSignIn_ || GSMService::Instance()->IsLoginCompleted()) &&
      !SongsService::Instance()->IsCatalogueLoading()) {
    loading->allowSceneActivation = true;
  }
}

void LoadingMainController::OnDestroy() { PushNotification::UnSubscribePushNotification(this); }

void LoadingMainController::OnLoginSuccess() {
  GSM* gsm = GSM::Instance();
  gsm->checkInit();
  GSMService::Instance()->checkAndGetListSongsFromServer(gsm->userData ? *gsm->userData : GSData::object());
  GSLogSystem::Instance()->CheckAndLogAll();
  const std::string config = (gsm->CONFIG ? *gsm->CONFIG : GSData::object()).dump();
  GameConfig::Instance()->LoadAllFromServer(config);
  CommonConfig::Instance()->LoadAllFromServer(config);
  CacheHouseAds(gsm->CONFIG);
}

void LoadingMainController::CacheHouseAds(const std::optional<GSData>& config) {
  if (!config || !config->is_object()) return;
  auto it = config->find(kHouseAdsConfigKey);
  // No member: the operator has not set any, and what this device holds stays.
  if (it == config->end()) return;
  if (!it->is_array()) {
    engine::Debug::LogWarning(std::string("the remote configuration's ") + kHouseAdsConfigKey + " is not a list; ignored");
    return;
  }
  AdsModule* ads = AdsModule::Instance();
  // Images first: the check compares with the entries cached before.
  ads->checkAndDownloadImage(*it);
  ads->cacheAds(*it);
  // The popup waits for the home screen and shows one entry the player has not opened yet.
  ads->loadAds(std::nullopt);
}

void LoadingMainController::OnLoginFail() {
  GSM::Instance()->checkInit();
  GSMService::Instance()->SetLoginCompletedStatus();
  SongsService::Instance()->CheckAndUnlockFirstSongLocal();
}

}  // namespace kelvora
