// SPDX-License-Identifier: MIT
#include "engine/core/main_thread_queue.h"

namespace engine {

MainThreadQueue::Operation::Operation(Operation&& o) noexcept : queue_(std::move(o.queue_)) {}

MainThreadQueue::Operation& MainThreadQueue::Operation::operator=(Operation&& o) noexcept {
  if (this != &o) {
    if (queue_) queue_->EndOperation(nullptr);
    queue_ = std::move(o.queue_);
  }
  return *this;
}

MainThreadQueue::Operation::~Operation() {
  if (queue_) queue_->EndOperation(nullptr);
}

void MainThreadQueue::Operation::Complete(std::function<void()> onMainThread) {
  if (!queue_) return;
  auto q = std::move(queue_);
  q->EndOperation(std::move(onMainThread));
}

MainThreadQueue::Operation MainThreadQueue::Begin(const std::shared_ptr<MainThreadQueue>& queue) {
  {
    std::lock_guard lock(queue->mutex_);
    ++queue->inFlight_;
  }
  return Operation(queue);
}

void MainThreadQueue::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  posted_.notify_all();
}

void MainThreadQueue::EndOperation(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    --inFlight_;
    if (task) tasks_.push_back(std::move(task));
  }
  posted_.notify_all();
}

int MainThreadQueue::Drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
  }
  for (auto& t : batch) t();
  return static_cast<int>(batch.size());
}

int MainThreadQueue::inFlight() const {
  std::lock_guard lock(mutex_);
  return inFlight_;
}

void MainThreadQueue::WaitForCompletions(std::chrono::microseconds timeout) {
  std::unique_lock lock(mutex_);
  posted_.wait_for(lock, timeout, [&] { return !tasks_.empty() || inFlight_ == 0; });
}

}  // namespace engine
