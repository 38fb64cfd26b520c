// SPDX-License-Identifier: MIT
// PushNotification: push service start-up, the id upload after sign-in, opened notifications.
#include "platform/push_notification.h"

#include <algorithm>

#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/prefs/player_prefs.h"
#include "online/gsm.h"
#include "sdk/sdk_services.h"

namespace kelvora {

// A new runtime is a new process for the game: the list starts afresh with it.
PushNotification::ClassState& PushNotification::Subscribers() { return engine::Runtime::Get().Slot<ClassState>(); }

std::vector<PushNotification::Subscriber>& PushNotification::EnsureList() {
  ClassState& s = Subscribers();
  if (!s.list) s.list = &s.storage;
  std::erase_if(*s.list, [](const Subscriber& e) { return !e.alive(); });
  return *s.list;
}

std::vector<IPushNotification*> PushNotification::listSubscribe() {
  std::vector<IPushNotification*> out;
  for (const auto& e : EnsureList()) out.push_back(e.target);
  return out;
}

void PushNotification::SubscribePushNotification(IPushNotification* subscriber) {
  if (!subscriber) return;
  // The boot controller subscribes first thing: that is the service's first request, and the
  // push service must be running by then to hand over the notification the game was opened from.
  Instance();
  auto& list = EnsureList();
  if (std::any_of(list.begin(), list.end(), [&](const Subscriber& e) { return e.target == subscriber; })) return;
  Subscriber entry;
  entry.target = subscriber;
  if (auto* object = dynamic_cast<engine::Object*>(subscriber)) {
    entry.object = object;
    entry.isObject = true;
  }
  list.push_back(std::move(entry));
}

void PushNotification::UnSubscribePushNotification(IPushNotification* subscriber) {
  std::erase_if(EnsureList(), [&](const Subscriber& e) { return e.target == subscriber; });
}

void PushNotification::SetPushPlayerID(const std::string& playerID) {
  engine::PlayerPrefs::SetString(PUSH_PLAYER_ID_KEY, playerID);
  engine::PlayerPrefs::Save();
}

std::string PushNotification::GetPushPlayerID() { return engine::PlayerPrefs::GetString(PUSH_PLAYER_ID_KEY, ""); }

void PushNotification::OnCreated() { EnsureList(); }

void PushNotification::Start() {
  engine::Debug::Log("PushNotification: initialising the push service");
  sdk::PushService& push = sdk::SdkServices::Get().push();
  engine::Ref<PushNotification> self(this);
  push.Start(appID, sdk::InFocusDisplay::Notification, [self](const sdk::OpenedNotification& n) {
    if (self) self->HandleNotificationOpened(n.additionalData, n.isAppInFocus);
  });
  push.SendTag("appID", engine::Application::identifier());
}

void PushNotification::Update() {
  if (isUpdatePlayerID || idsQueryPending_) return;
  // Looked up, never made: a push service must not create the sign-in object by asking.
  if (!gsm_) gsm_ = engine::FindObjectOfType<GSM>();
  if (!gsm_ || !gsm_->isLogin) return;
  idsQueryPending_ = true;
  engine::Ref<PushNotification> self(this);
  sdk::SdkServices::Get().push().IdsAvailable([self](const std::string& playerId, const std::string&) {
    if (!self) return;
    self->idsQueryPending_ = false;
    self->isUpdatePlayerID = true;
    engine::Debug::Log("PushNotification: player id " + playerId);
    if (!self->gsm_) return;
    self->gsm_->sendPushPlayerID(playerId, [playerId](const GSData&) { SetPushPlayerID(playerId); });
  });
}

void PushNotification::HandleNotificationOpened(const std::optional<nlohmann::json>& additionalData,
                                                bool isAppInFocus) {
  engine::Debug::Log("HandleNotificationOpened");
  // Custom data is a map of keys; an empty one (or anything else) carries nothing to act on.
  if (!additionalData || !additionalData->is_object() || additionalData->empty() || isAppInFocus) return;
  // A copy: a subscriber may unsubscribe (or subscribe another) while being called.
  const std::vector<Subscriber> subscribers = EnsureList();
  engine::Debug::Log("listSubscribe length now " + std::to_string(subscribers.size()));
  for (const auto& e : subscribers) {
    if (e.alive()) e.target->HandleNotificationOpened(*additionalData);
  }
}

}  // namespace kelvora
