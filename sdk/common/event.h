// SPDX-License-Identifier: MIT
// A multicast event of the SDK stand-ins: handlers subscribed with += (or
// Subscribe) run in subscription order when the SDK raises the event.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace kelvora::sdk {

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  // Returns a token > 0 for Unsubscribe. Empty handlers are ignored (token 0).
  int Subscribe(Handler handler) {
    if (!handler) return 0;
    handlers_.push_back({++lastToken_, std::move(handler)});
    return lastToken_;
  }
  int operator+=(Handler handler) { return Subscribe(std::move(handler)); }
  void Unsubscribe(int token) {
    std::erase_if(handlers_, [token](const Entry& e) { return e.token == token; });
  }
  void Clear() { handlers_.clear(); }
  int subscriberCount() const { return static_cast<int>(handlers_.size()); }

  // Handlers may subscribe or unsubscribe while it runs: one removed during
  // the call is skipped, one added waits for the next raise.
  void Invoke(const Args&... args) const {
    const auto snapshot = handlers_;
    for (const Entry& e : snapshot) {
      if (Subscribed(e.token)) e.handler(args...);
    }
  }

 private:
  struct Entry {
    int token;
    Handler handler;
  };
  bool Subscribed(int token) const {
    for (const Entry& e : handlers_) {
      if (e.token == token) return true;
    }
    return false;
  }
  std::vector<Entry> handlers_;
  int lastToken_ = 0;
};

}  // namespace kelvora::sdk
