// SPDX-License-Identifier: MIT
// Ad network B on the simulator.
#include "sdk/ads/ad_network_b.h"

#include "engine/core/debug.h"

namespace kelvora::sdk {

std::string_view ShowResultName(ShowResult result) {
  switch (result) {
    case ShowResult::Finished: return "finished";
    case ShowResult::Skipped: return "skipped";
    case ShowResult::Failed: return "failed";
  }
  return "failed";
}

AdNetworkB::AdNetworkB(std::shared_ptr<AdSimulator> simulator) : simulator_(std::move(simulator)) {
  placements_.emplace(kDefaultPlacement, Placement{AdFormat::Interstitial});
  placements_.emplace(kRewardedPlacement, Placement{AdFormat::RewardedVideo});
}

AdNetworkB::~AdNetworkB() { *alive_ = false; }

void AdNetworkB::Initialize(const std::string& gameId, bool testMode) {
  if (initializing_ || initialized_) return;
  initializing_ = true;
  gameId_ = gameId;
  std::weak_ptr<bool> alive = alive_;
  simulator_->calls().After(simulator_->DrawLoadDelay(), [this, alive, testMode] {
    if (alive.expired()) return;
    initializing_ = false;
    initialized_ = true;
    engine::Debug::Log(std::string(kName) + " initialised (game id " + gameId_ + (testMode ? ", test mode)" : ")"));
    for (auto& [id, p] : placements_) LoadPlacement(id, 0);
  });
}

void AdNetworkB::LoadPlacement(const std::string& id, double extraDelay) {
  auto it = placements_.find(id);
  if (it == placements_.end() || it->second.loading || it->second.ready) return;
  it->second.loading = true;
  const double delay = extraDelay + simulator_->DrawLoadDelay();
  const bool filled = simulator_->DrawFill(it->second.format);
  std::weak_ptr<bool> alive = alive_;
  simulator_->calls().After(delay, [this, alive, id, filled] {
    if (alive.expired()) return;
    Placement& p = placements_.at(id);
    p.loading = false;
    if (filled) {
      p.ready = true;
    } else {
      LoadPlacement(id, kRetrySeconds);
    }
  });
}

bool AdNetworkB::IsReady(std::string_view placementId) const {
  if (!initialized_) return false;
  auto it = placements_.find(placementId.empty() ? std::string_view(kDefaultPlacement) : placementId);
  return it != placements_.end() && it->second.ready;
}

void AdNetworkB::Deliver(std::function<void(ShowResult)> onResult, ShowResult result) {
  if (!onResult) return;
  std::weak_ptr<bool> alive = alive_;
  simulator_->calls().After(0, [alive, onResult = std::move(onResult), result] {
    if (!alive.expired()) onResult(result);
  });
}

void AdNetworkB::Show(std::string_view placementId, std::function<void(ShowResult)> onResult) {
  const std::string id(placementId.empty() ? std::string_view(kDefaultPlacement) : placementId);
  if (!IsReady(id)) {
    engine::Debug::LogWarning(std::string(kName) + ": placement '" + id + "' is not ready");
    Deliver(std::move(onResult), ShowResult::Failed);
    return;
  }
  Placement& p = placements_.at(id);
  std::weak_ptr<bool> alive = alive_;
  auto finish = [this, alive, id, onResult](ShowResult result) {
    if (alive.expired()) return;
    LoadPlacement(id, 0);
    if (onResult) onResult(result);
  };
  FullScreenAd card;
  card.network = kName;
  card.format = p.format;
  card.onClosed = [finish](bool completed) { finish(completed ? ShowResult::Finished : ShowResult::Skipped); };
  card.onFailed = [finish] { finish(ShowResult::Failed); };
  if (!simulator_->Play(std::move(card))) {
    Deliver(std::move(onResult), ShowResult::Failed);
    return;
  }
  p.ready = false;
}

}  // namespace kelvora::sdk
