// SPDX-License-Identifier: MIT
// The SDK stand-ins of one runtime: the ad simulator with networks A and B,
// push and analytics, installed by the app (or a test) as a runtime service
// and reached by the game through SdkServices::Get().
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/result.h"
#include "engine/core/runtime.h"
#include "sdk/ads/ad_network_a.h"
#include "sdk/ads/ad_network_b.h"
#include "sdk/ads/ad_simulator.h"
#include "sdk/analytics/analytics.h"
#include "sdk/push/push_service.h"

namespace engine {
class InputState;
class Renderer;
}  // namespace engine

namespace kelvora::sdk {

struct SdkOptions {
  // Where push and analytics keep their files; empty: the application's
  // persistent data folder (none without an application service).
  std::optional<std::string> dataDir;
  AdSimulatorSettings ads;
  // Network B initialises by itself at start, as its SDK does on a device.
  bool initializeNetworkB = true;
  std::string networkBGameId = "kelvora-simulated";
  // The notification the game was launched from (its custom data), and, when
  // set, the game time at which the player opens it instead.
  std::optional<nlohmann::json> notification;
  std::optional<double> notificationAt;
};

// Builds the options from the game's flags: `ads` in the flag form or as a
// JSON object (empty: realistic), `notification` a JSON object (empty: none),
// `notificationAt` seconds of game time (needs a notification). Bad input
// fails with the reason, naming the flag.
engine::Result<SdkOptions> SdkOptionsFromFlags(const std::string& ads, const std::string& notification,
                                               std::optional<double> notificationAt);

class SdkServices final : public engine::RuntimeService {
 public:
  // Overlay orders: above the game's interface.
  static constexpr int kBannerOverlayOrder = 9000;
  static constexpr int kCardOverlayOrder = 9500;

  // Adds the stand-ins to `runtime` (replacing nothing: a second call returns
  // the installed ones). Uses the runtime's renderer and input, when present,
  // to show the ads and take taps on them.
  static SdkServices& Install(engine::Runtime& runtime, SdkOptions options = {});
  // The stand-ins of the current runtime, installed with defaults on first use.
  static SdkServices& Get();
  static SdkServices* Current();

  explicit SdkServices(engine::Runtime& runtime, SdkOptions options);
  ~SdkServices() override;

  AdSimulator& adSimulator() { return *simulator_; }
  AdNetworkA& networkA() { return *networkA_; }
  AdNetworkB& networkB() { return *networkB_; }
  PushService& push() { return *push_; }
  Analytics& analytics() { return *analytics_; }

  // True while a full-screen ad holds the input (the game reads no touches or keys).
  bool holdsInput() const { return inputHeld_; }

  void OnFrameBegin() override;
  void OnFrameEnd() override;
  void OnShutdown() override;

 private:
  void TakeAdInput();
  void ReleaseInput();

  engine::Runtime& runtime_;
  std::shared_ptr<AdSimulator> simulator_;
  std::unique_ptr<AdNetworkA> networkA_;
  std::unique_ptr<AdNetworkB> networkB_;
  std::unique_ptr<PushService> push_;
  std::unique_ptr<Analytics> analytics_;
  engine::Renderer* renderer_ = nullptr;
  int bannerOverlay_ = 0;
  int cardOverlay_ = 0;
  bool inputHeld_ = false;
  bool inputWasEnabled_ = true;
  bool releaseNextFrame_ = false;
};

}  // namespace kelvora::sdk
