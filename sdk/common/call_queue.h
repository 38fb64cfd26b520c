// SPDX-License-Identifier: MIT
// Deferred calls on the main thread, timed in unscaled game time (virtual in
// headless runs): how the stand-ins deliver their callbacks asynchronously.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/runtime.h"

namespace kelvora::sdk {

class CallQueue {
 public:
  using Token = std::uint64_t;

  explicit CallQueue(const engine::TimeState& time) : time_(time) {}

  // Runs `fn` in the first frame after the current one whose unscaled time
  // has reached now + delaySeconds: never inside the call that scheduled it,
  // nor later in the same frame.
  Token After(double delaySeconds, std::function<void()> fn);
  // No-op for calls that already ran or were cancelled.
  void Cancel(Token token);
  void Clear();

  // Runs the due calls in time order (ties in scheduling order). Calls
  // scheduled while they run wait for a later frame.
  void RunDue();

  std::size_t pending() const { return calls_.size(); }
  double now() const { return time_.unscaledTime; }

 private:
  struct Call {
    double at;
    std::uint64_t frame;  // the frame it was scheduled in
    Token token;
    std::function<void()> fn;
  };
  const engine::TimeState& time_;
  std::vector<Call> calls_;
  std::vector<Token> cancelledWhileRunning_;
  bool running_ = false;
  Token lastToken_ = 0;
};

}  // namespace kelvora::sdk
