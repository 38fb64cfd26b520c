// SPDX-License-Identifier: MIT
// PushNotification: starts the push service with the game's application id and package tag,
// sends the device's push player id to the backend once signed in, and hands the custom data
// of opened notifications to the subscribed scene controllers.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/singleton.h"
#include "engine/core/object.h"

namespace kelvora {

class GSM;

// A receiver of opened notifications; `data` is the notification's custom data (an object).
class IPushNotification {
 public:
  virtual ~IPushNotification() = default;
  virtual void HandleNotificationOpened(const nlohmann::json& data) = 0;
};

class PushNotification : public Singleton<PushNotification> {
 public:
  static constexpr const char* PUSH_PLAYER_ID_KEY = "one_signal_player_id";

  // The push service's application id.
  std::string appID = "kelvora-push";
  // Set once the service has answered with the device's ids in this process.
  bool isUpdatePlayerID = false;
  // The data of a notification the game was opened from, kept by the boot scene until the home
  // screen starts and takes it (once).
  std::optional<nlohmann::json> launchNotification;

  // Subscribers in subscription order. A subscriber that is a scene object and is destroyed
  // without unsubscribing is dropped instead of being called.
  static std::vector<IPushNotification*> listSubscribe();
  // Subscribing makes the service (and so starts the push service) when it does not exist yet.
  static void SubscribePushNotification(IPushNotification* subscriber);
  static void UnSubscribePushNotification(IPushNotification* subscriber);

  // Stores the id and saves the store.
  static void SetPushPlayerID(const std::string& playerID);
  static std::string GetPushPlayerID();

  void OnCreated() override;
  void Start() override;
  void Update() override;

  // The opened-notification handler given to the push service.
  void HandleNotificationOpened(const std::optional<nlohmann::json>& additionalData, bool isAppInFocus);

 private:
  struct Subscriber {
    IPushNotification* target = nullptr;
    engine::Ref<engine::Object> object;  // set when the subscriber is a scene object
    bool isObject = false;
    bool alive() const { return !isObject || static_cast<bool>(object); }
  };
  struct ClassState {
    std::vector<Subscriber>* list = nullptr;
    std::vector<Subscriber> storage;
  };
  static ClassState& Subscribers();
  static std::vector<Subscriber>& EnsureList();

  engine::Ref<GSM> gsm_;
  // One ids question at a time: each answer would otherwise upload the id once more.
  bool idsQueryPending_ = false;
};

}  // namespace kelvora
