// SPDX-License-Identifier: MIT
// Hands results from worker threads back to the main thread, which drains the
// queue once per frame. Counts operations in flight so a headless frame can
// wait for real I/O instead of outrunning it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace engine {

class MainThreadQueue {
 public:
  // A started asynchronous operation. Complete() posts its result handler;
  // dropping an uncompleted operation still ends it (with no handler).
  class Operation {
   public:
    Operation() = default;
    Operation(Operation&&) noexcept;
    Operation& operator=(Operation&&) noexcept;
    ~Operation();
    void Complete(std::function<void()> onMainThread);
    explicit operator bool() const { return queue_ != nullptr; }

   private:
    friend class MainThreadQueue;
    explicit Operation(std::shared_ptr<MainThreadQueue> q) : queue_(std::move(q)) {}
    std::shared_ptr<MainThreadQueue> queue_;
  };

  // Any thread.
  void Post(std::function<void()> task);
  static Operation Begin(const std::shared_ptr<MainThreadQueue>& queue);

  // Main thread: runs everything posted so far; returns the number run.
  int Drain();
  int inFlight() const;
  // Blocks until a task is posted, nothing is in flight, or the timeout passes.
  void WaitForCompletions(std::chrono::microseconds timeout);

 private:
  void EndOperation(std::function<void()> task);

  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
  int inFlight_ = 0;
};

}  // namespace engine
