// SPDX-License-Identifier: MIT
// Deferred main-thread calls of the SDK stand-ins.
#include "sdk/common/call_queue.h"

#include <algorithm>

namespace kelvora::sdk {

CallQueue::Token CallQueue::After(double delaySeconds, std::function<void()> fn) {
  const double delay = delaySeconds > 0 ? delaySeconds : 0;
  calls_.push_back({time_.unscaledTime + delay, time_.frameCount, ++lastToken_, std::move(fn)});
  return lastToken_;
}

void CallQueue::Cancel(Token token) {
  std::erase_if(calls_, [token](const Call& c) { return c.token == token; });
  if (running_) cancelledWhileRunning_.push_back(token);
}

void CallQueue::Clear() {
  if (running_) {
    for (const Call& c : calls_) cancelledWhileRunning_.push_back(c.token);
  }
  calls_.clear();
}

void CallQueue::RunDue() {
  if (running_) return;
  const double now = time_.unscaledTime + 1e-9;
  const std::uint64_t frame = time_.frameCount;
  std::vector<Call> due;
  for (auto it = calls_.begin(); it != calls_.end();) {
    if (it->at <= now && it->frame < frame) {
      due.push_back(std::move(*it));
      it = calls_.erase(it);
    } else {
      ++it;
    }
  }
  if (due.empty()) return;
  std::stable_sort(due.begin(), due.end(), [](const Call& a, const Call& b) {
    return a.at != b.at ? a.at < b.at : a.token < b.token;
  });
  running_ = true;
  for (Call& c : due) {
    // A call earlier in this batch may have cancelled a later one.
    if (std::find(cancelledWhileRunning_.begin(), cancelledWhileRunning_.end(), c.token) !=
        cancelledWhileRunning_.end()) {
      continue;
    }
    if (c.fn) c.fn();
  }
  running_ = false;
  cancelledWhileRunning_.clear();
}

}  // namespace kelvora::sdk
