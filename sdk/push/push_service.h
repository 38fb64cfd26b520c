// SPDX-License-Identifier: MIT
// The push-notification stand-in: start with an application id, device tags,
// an ids query answered on a later frame with this installation's stable push
// player id, and opened-notification events (a notification the game was
// launched from, or one the player opens at a given time).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/result.h"
#include "sdk/common/call_queue.h"

namespace kelvora::sdk {

// How a notification that arrives while the game is in front is shown.
enum class InFocusDisplay { None, InAppAlert, Notification };

struct OpenedNotification {
  // The notification's custom data exactly as sent (a JSON object, e.g.
  // {"action_type": "redirect_to_tab_chart"}); absent when it had none.
  std::optional<nlohmann::json> additionalData;
  // True when it arrived while the game was in front.
  bool isAppInFocus = false;
};

// Payloads longer than this are refused (a push message carries at most 4 KB).
constexpr std::size_t kMaxNotificationPayload = 4096;

// Parses a notification's custom data: a JSON object of at most
// kMaxNotificationPayload bytes, or why the text is not one.
engine::Result<nlohmann::json> ParseNotificationPayload(std::string_view text);

class PushService {
 public:
  using OpenedHandler = std::function<void(const OpenedNotification&)>;
  using IdsHandler = std::function<void(const std::string& playerId, const std::string& pushToken)>;
  // Seconds the service takes to answer an ids query.
  static constexpr double kIdsDelay = 0.2;
  // Bounds on tags.
  static constexpr std::size_t kMaxTagKey = 128;
  static constexpr std::size_t kMaxTagValue = 256;
  static constexpr std::size_t kMaxTags = 64;

  // `dataDir` holds the player id and the tags ("push/" inside it); empty
  // keeps them in memory only.
  PushService(const engine::TimeState& time, std::string dataDir);
  ~PushService();
  PushService(const PushService&) = delete;
  PushService& operator=(const PushService&) = delete;

  // Starts the service. Queued opened notifications without a time are
  // delivered to `onOpened` on a later frame; later calls only log a warning.
  void Start(const std::string& appId, InFocusDisplay display, OpenedHandler onOpened);
  bool started() const { return started_; }
  const std::string& appId() const { return appId_; }
  InFocusDisplay inFocusDisplay() const { return display_; }

  // Sets one device tag (stored in the data folder). False (with a warning)
  // for empty or over-long keys or values, or beyond kMaxTags tags.
  bool SendTag(const std::string& key, const std::string& value);
  const std::map<std::string, std::string>& tags() const { return tags_; }

  // Answers with the player id and push token on a later frame (kIdsDelay
  // after the service has started; queries made before start wait for it).
  void IdsAvailable(IdsHandler handler);

  // A notification the player opens: without a time, the one the game was
  // launched from (delivered once the service starts); with one, at that
  // unscaled game time, as when it is tapped while the game is in the
  // background (if the service has not started by then, at start).
  void QueueOpenedNotification(std::optional<nlohmann::json> additionalData, std::optional<double> atTime = {},
                               bool isAppInFocus = false);

  // This installation's push player id, made and stored on first use.
  const std::string& playerId();

  // Runs the due deliveries; called once per frame.
  void Update() { calls_.RunDue(); }

 private:
  struct Queued {
    OpenedNotification notification;
    std::optional<double> at;
  };
  void Deliver(OpenedNotification n, std::optional<double> at);
  void ScheduleIds(IdsHandler handler);
  void SaveTags();

  CallQueue calls_;
  std::string dataDir_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool started_ = false;
  std::string appId_;
  InFocusDisplay display_ = InFocusDisplay::Notification;
  OpenedHandler onOpened_;
  std::map<std::string, std::string> tags_;
  std::vector<IdsHandler> pendingIds_;
  std::vector<Queued> pendingOpened_;
  std::string playerId_;
};

}  // namespace kelvora::sdk
