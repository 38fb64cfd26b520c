// SPDX-License-Identifier: MIT
// The push-notification stand-in: player id and tags in the data folder,
// answers and opened notifications through the deferred call queue.
#include "sdk/push/push_service.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <random>

#include "engine/core/debug.h"
#include "engine/core/file_util.h"

namespace kelvora::sdk {
namespace {

bool LooksLikePlayerId(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

std::string NewPlayerId() {
  std::random_device rd;
  std::uniform_int_distribution<unsigned> byte(0, 255);
  unsigned char b[16];
  for (auto& x : b) x = static_cast<unsigned char>(byte(rd));
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // variant
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", b[i]);
  }
  return out;
}

}  // namespace

engine::Result<nlohmann::json> ParseNotificationPayload(std::string_view text) {
  using engine::Fail;
  if (text.size() > kMaxNotificationPayload) {
    return Fail(fmt::format("the notification is longer than {} bytes", kMaxNotificationPayload));
  }
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return Fail("the notification is not valid JSON");
  if (!json.is_object()) return Fail("the notification must be a JSON object");
  return json;
}

PushService::PushService(const engine::TimeState& time, std::string dataDir)
    : calls_(time), dataDir_(std::move(dataDir)) {
  if (dataDir_.empty()) return;
  if (auto text = engine::ReadFile(dataDir_ + "/push/tags.json", 1 << 20)) {
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_object()) {
      for (const auto& [k, v] : json.items()) {
        if (v.is_string() && tags_.size() < kMaxTags) tags_[k] = v.get<std::string>();
      }
    } else {
      engine::Debug::LogWarning("Push: the stored tags are unreadable; starting without tags");
    }
  }
}

PushService::~PushService() { *alive_ = false; }

void PushService::Start(const std::string& appId, InFocusDisplay display, OpenedHandler onOpened) {
  if (started_) {
    engine::Debug::LogWarning("Push: already started");
    return;
  }
  started_ = true;
  appId_ = appId;
  display_ = display;
  onOpened_ = std::move(onOpened);
  engine::Debug::Log("Push: started with app id " + appId);
  auto ids = std::move(pendingIds_);
  pendingIds_.clear();
  for (auto& h : ids) ScheduleIds(std::move(h));
  auto opened = std::move(pendingOpened_);
  pendingOpened_.clear();
  for (auto& q : opened) Deliver(std::move(q.notification), q.at);
}

bool PushService::SendTag(const std::string& key, const std::string& value) {
  if (key.empty() || key.size() > kMaxTagKey || value.size() > kMaxTagValue) {
    engine::Debug::LogWarning("Push: tag refused (empty key, or key or value too long)");
    return false;
  }
  if (!tags_.contains(key) && tags_.size() >= kMaxTags) {
    engine::Debug::LogWarning(fmt::format("Push: tag '{}' refused: at most {} tags", key, kMaxTags));
    return false;
  }
  tags_[key] = value;
  SaveTags();
  return true;
}

void PushService::SaveTags() {
  if (dataDir_.empty()) return;
  engine::Status stored = engine::MakeDirectories(dataDir_ + "/push");
  if (stored) stored = engine::WriteFileAtomically(dataDir_ + "/push/tags.json", nlohmann::json(tags_).dump());
  if (!stored) engine::Debug::LogWarning("Push: cannot store the tags: " + stored.error().message);
}

const std::string& PushService::playerId() {
  if (!playerId_.empty()) return playerId_;
  const std::string path = dataDir_.empty() ? std::string() : dataDir_ + "/push/player_id";
  if (!path.empty()) {
    if (auto text = engine::ReadFile(path, 1024)) {
      std::string id = *text;
      while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
      if (LooksLikePlayerId(id)) return playerId_ = id;
      engine::Debug::LogWarning("Push: the stored player id is unreadable; making a new one");
    }
  }
  playerId_ = NewPlayerId();
  if (!path.empty()) {
    engine::Status stored = engine::MakeDirectories(dataDir_ + "/push");
    if (stored) stored = engine::WriteFileAtomically(path, playerId_ + "\n");
    // The id still holds for this run; the next run makes another.
    if (!stored) engine::Debug::LogWarning("Push: cannot store the player id: " + stored.error().message);
  }
  return playerId_;
}

void PushService::IdsAvailable(IdsHandler handler) {
  if (!handler) return;
  if (!started_) {
    pendingIds_.push_back(std::move(handler));
    return;
  }
  ScheduleIds(std::move(handler));
}

void PushService::ScheduleIds(IdsHandler handler) {
  std::weak_ptr<bool> alive = alive_;
  calls_.After(kIdsDelay, [this, alive, handler = std::move(handler)] {
    if (alive.expired()) return;
    const std::string id = playerId();
    handler(id, "simulated-token-" + id);
  });
}

void PushService::QueueOpenedNotification(std::optional<nlohmann::json> additionalData, std::optional<double> atTime,
                                          bool isAppInFocus) {
  OpenedNotification n{std::move(additionalData), isAppInFocus};
  if (!started_ && !atTime) {
    pendingOpened_.push_back({std::move(n), std::nullopt});
    return;
  }
  Deliver(std::move(n), atTime);
}

void PushService::Deliver(OpenedNotification n, std::optional<double> at) {
  const double delay = at ? *at - calls_.now() : 0;
  std::weak_ptr<bool> alive = alive_;
  calls_.After(delay, [this, alive, n = std::move(n)]() mutable {
    if (alive.expired()) return;
    if (!started_) {
      // Opened before the game listens: it waits for the start, as a launch one does.
      pendingOpened_.push_back({std::move(n), std::nullopt});
      return;
    }
    if (onOpened_) onOpened_(n);
  });
}

}  // namespace kelvora::sdk
