// SPDX-License-Identifier: MIT
// ClassEvent: a class-wide notification of the hoop-shooting mode. Handlers are
// added and removed by token; raising one copies the list first, so handlers
// may subscribe or unsubscribe while it runs.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/core/runtime.h"

namespace kelvora {

template <class... Args>
class ClassEvent {
 public:
  using Handler = std::function<void(Args...)>;
  using Token = std::uint64_t;

  Token Add(Handler handler) {
    Refresh();
    const Token token = nextToken_++;
    handlers_.emplace_back(token, std::move(handler));
    return token;
  }
  void Remove(Token token) {
    Refresh();
    std::erase_if(handlers_, [token](const auto& h) { return h.first == token; });
  }
  void Raise(Args... args) {
    Refresh();
    const auto snapshot = handlers_;
    for (const auto& [token, handler] : snapshot) {
      if (handler) handler(args...);
    }
  }
  // The empty handler every notification starts with counts too.
  int handlerCount() {
    Refresh();
    return static_cast<int>(handlers_.size());
  }

 private:
  // A new runtime is a new process for the game: the handlers of the old one
  // (and their dangling components) are dropped, leaving the empty handler.
  void Refresh() {
    engine::Runtime* rt = engine::Runtime::Current();
    const std::uint64_t generation = rt ? rt->generation() : 0;
    if (generation == generation_ && started_) return;
    started_ = true;
    generation_ = generation;
    handlers_.clear();
    handlers_.emplace_back(0, [](Args...) {});
    nextToken_ = 1;
  }

  std::uint64_t generation_ = 0;
  bool started_ = false;
  Token nextToken_ = 1;
  std::vector<std::pair<Token, Handler>> handlers_;
};

}  // namespace kelvora
