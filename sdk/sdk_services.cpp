// SPDX-License-Identifier: MIT
// Installs the SDK stand-ins in a runtime and drives them each frame: their
// deliveries, the ad card's overlay and its hold on the input, the analytics
// flushes.
#include "sdk/sdk_services.h"

#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/input/input.h"
#include "engine/render/renderer.h"

namespace kelvora::sdk {
namespace {

// The `--ads` flag: the flag form, or a JSON object when it starts with "{".
engine::Result<AdSimulatorSettings> AdsFromFlag(const std::string& ads) {
  if (ads.front() != '{') return AdSimulatorSettings::Parse(ads);
  auto json = nlohmann::json::parse(ads, nullptr, false);
  if (json.is_discarded()) return engine::Fail("not valid JSON");
  return AdSimulatorSettings::FromJson(json);
}

}  // namespace

engine::Result<SdkOptions> SdkOptionsFromFlags(const std::string& ads, const std::string& notification,
                                               std::optional<double> notificationAt) {
  using engine::Fail;
  SdkOptions options;
  if (!ads.empty()) {
    auto settings = AdsFromFlag(ads);
    if (!settings) return Fail("--ads: " + settings.error().message);
    options.ads = *settings;
  }
  if (!notification.empty()) {
    auto payload = ParseNotificationPayload(notification);
    if (!payload) return Fail("--notification: " + payload.error().message);
    options.notification = std::move(*payload);
  }
  if (notificationAt) {
    if (!options.notification) return Fail("--notification-at needs --notification");
    if (!(*notificationAt >= 0 && *notificationAt <= 1e7)) return Fail("--notification-at: out of range");
    options.notificationAt = notificationAt;
  }
  return options;
}

SdkServices& SdkServices::Install(engine::Runtime& runtime, SdkOptions options) {
  if (auto* existing = runtime.GetService<SdkServices>()) return *existing;
  return runtime.AddService<SdkServices>(runtime, std::move(options));
}

SdkServices* SdkServices::Current() {
  engine::Runtime* rt = engine::Runtime::Current();
  return rt ? rt->GetService<SdkServices>() : nullptr;
}

SdkServices& SdkServices::Get() {
  if (auto* s = Current()) return *s;
  return Install(engine::Runtime::Get());
}

SdkServices::SdkServices(engine::Runtime& runtime, SdkOptions options) : runtime_(runtime) {
  std::string dataDir;
  if (options.dataDir) {
    dataDir = *options.dataDir;
  } else if (auto* app = runtime.GetService<engine::ApplicationState>()) {
    dataDir = app->info.persistentDataPath;
  }
  const engine::TimeState& time = runtime.time();
  simulator_ = std::make_shared<AdSimulator>(time, options.ads);
  networkA_ = std::make_unique<AdNetworkA>(simulator_);
  networkB_ = std::make_unique<AdNetworkB>(simulator_);
  push_ = std::make_unique<PushService>(time, dataDir);
  analytics_ = std::make_unique<Analytics>(time, dataDir);
  if (options.initializeNetworkB) networkB_->Initialize(options.networkBGameId, true);
  if (options.notification) push_->QueueOpenedNotification(options.notification, options.notificationAt);
  engine::Debug::Log("Ad simulator: " + options.ads.ToString());

  renderer_ = runtime.GetService<engine::Renderer>();
  if (renderer_) {
    bannerOverlay_ = renderer_->AddOverlay(kBannerOverlayOrder, [this](engine::Painter& p) {
      if (networkA_->bannerVisible()) AdSimulator::DrawBanner(p, AdNetworkA::kName);
    });
    cardOverlay_ = renderer_->AddOverlay(kCardOverlayOrder, [this](engine::Painter& p) { simulator_->DrawCard(p); });
  }
}

SdkServices::~SdkServices() = default;

void SdkServices::OnFrameBegin() {
  simulator_->Update();
  push_->Update();
  TakeAdInput();
}

void SdkServices::TakeAdInput() {
  auto* input = runtime_.GetService<engine::InputState>();
  if (!input) return;
  if (!simulator_->card()) {
    // The frame in which a tap closed the card kept the input; this one gives it back.
    if (inputHeld_) ReleaseInput();
    return;
  }
  if (!inputHeld_) {
    inputHeld_ = true;
    inputWasEnabled_ = input->enabled();
  }
  // Read this frame's touches, then hide them (and the keys) from the game.
  input->SetEnabled(true);
  bool close = input->KeyDown(engine::KeyCode::Escape);
  const auto layout = AdCardLayout::For(engine::Screen::width(), engine::Screen::height());
  for (const engine::Touch& t : input->touches()) {
    if (t.phase == engine::TouchPhase::Ended && layout.HitsClose(t.position)) close = true;
  }
  input->SetEnabled(false);
  if (close) simulator_->PressClose();
}

void SdkServices::ReleaseInput() {
  if (!inputHeld_) return;
  inputHeld_ = false;
  if (auto* input = runtime_.GetService<engine::InputState>()) input->SetEnabled(inputWasEnabled_);
}

void SdkServices::OnFrameEnd() { analytics_->Update(); }

void SdkServices::OnShutdown() {
  analytics_->Flush();
  ReleaseInput();
  if (renderer_) {
    renderer_->RemoveOverlay(bannerOverlay_);
    renderer_->RemoveOverlay(cardOverlay_);
    renderer_ = nullptr;
  }
}

}  // namespace kelvora::sdk
