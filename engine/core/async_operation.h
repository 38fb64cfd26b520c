// SPDX-License-Identifier: MIT
// An operation that completes on a later frame (scene loads, asset loads,
// web requests). Routines can co_await it.
#pragma once

#include <functional>
#include <vector>

namespace engine {

class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;
  bool isDone() const { return done_; }
  // 0 to 1.
  float progress() const { return progress_; }
  // Runs on the main thread when the operation completes (at once if it already has).
  void OnCompleted(std::function<void()> callback) {
    if (done_) {
      callback();
    } else {
      completed_.push_back(std::move(callback));
    }
  }

 protected:
  void SetProgress(float p) { progress_ = p; }
  void Finish() {
    if (done_) return;
    done_ = true;
    progress_ = 1.0f;
    auto callbacks = std::move(completed_);
    for (auto& c : callbacks) c();
  }

 private:
  bool done_ = false;
  float progress_ = 0.0f;
  std::vector<std::function<void()>> completed_;
};

}  // namespace engine
