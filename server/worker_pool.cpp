// SPDX-License-Identifier: MIT
// Worker threads with one database connection each.
#include "server/worker_pool.h"

namespace kelvora::server {

Result<std::unique_ptr<WorkerPool>> WorkerPool::Start(SqlDatabase& db, int threads, std::size_t maxQueued) {
  std::vector<std::unique_ptr<Store>> stores;
  for (int i = 0; i < std::max(1, threads); ++i) {
    auto store = Store::Open(db, false);
    if (!store) return store.error();
    stores.push_back(std::move(*store));
  }
  return std::unique_ptr<WorkerPool>(new WorkerPool(std::move(stores), maxQueued));
}

WorkerPool::WorkerPool(std::vector<std::unique_ptr<Store>> stores, std::size_t maxQueued)
    : stores_(std::move(stores)), maxQueued_(maxQueued) {
  for (auto& store : stores_) threads_.emplace_back([this, s = store.get()] { Run(*s); });
}

WorkerPool::~WorkerPool() { Stop(); }

bool WorkerPool::TryPost(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= maxQueued_) return false;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

void WorkerPool::Run(Store& store) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping and drained
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job(store);
  }
}

}  // namespace kelvora::server
