// SPDX-License-Identifier: MIT
// The song player's notification: ordered handlers, removal by id or by object and method.
#include "audio/music_player_event.h"

#include <algorithm>

namespace kelvora {

MusicPlayerNotification::HandlerId MusicPlayerNotification::Add(MusicPlayerEvent handler) {
  if (!handler) return 0;
  auto h = std::make_shared<Handler>();
  h->id = nextId_++;
  h->call = std::move(handler);
  handlers_.push_back(h);
  return h->id;
}

bool MusicPlayerNotification::Remove(HandlerId id) {
  auto it = std::find_if(handlers_.begin(), handlers_.end(), [&](const auto& h) { return h->id == id; });
  if (it == handlers_.end()) return false;
  handlers_.erase(it);
  return true;
}

void MusicPlayerNotification::DropDead() {
  // A destroyed component can no longer remove its handler, and a new one may later sit at the
  // same address: drop such handlers before anything matches against them.
  std::erase_if(handlers_, [](const auto& h) { return h->alive && !h->alive(); });
}

bool MusicPlayerNotification::RemoveKey(const Key& key) {
  DropDead();
  for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it) {
    if ((*it)->key && *(*it)->key == key) {
      handlers_.erase(std::next(it).base());
      return true;
    }
  }
  return false;
}

void MusicPlayerNotification::Invoke() {
  DropDead();
  // A snapshot: handlers may add or remove handlers (their own included) while this runs.
  const auto snapshot = handlers_;
  for (const auto& h : snapshot) h->call();
}

}  // namespace kelvora
