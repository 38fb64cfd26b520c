// SPDX-License-Identifier: MIT
// Worker threads with one database connection each.
#include "server/worker_pool.h"

namespace kelvora::server {

// Runs posted jobs on a fixed set of threads, each bound to one Store for its whole life. Start
// opens all the stores before the constructor launches a thread; TryPost appends to a bounded
// queue under mutex_, and Run takes jobs from its front, so they are picked up in posting order.
// Stop sets stopping_ under the same mutex, wakes the workers and joins them once the queue is
// drained.
Result<std::unique_ptr<WorkerPool>> WorkerPool::Start(SqlDatabase& db, int threads, std::size_t maxQueued,
                                                      Metrics* metrics, SqlDatabase* readDb, std::int64_t maxLagMs) {
  std::vector<std::unique_ptr<Store>> stores;
  // A count of 0 or below still opens one store, so the pool has at least one worker.
  for (int i = 0; i < std::max(1, threads); ++i) {
    auto store = Store::Open(db, false);
    if (!store) return store.error();
    if (readDb) {
      if (auto reader = Store::Open(*readDb, false)) (*store)->AttachReader(std::move(*reader), maxLagMs);
    }
    stores.push_back(std::move(*store));
  }
  return std::unique_ptr<WorkerPool>(new WorkerPool(std::move(stores), maxQueued, metrics));
}

WorkerPool::WorkerPool(std::vector<std::unique_ptr<Store>> stores, std::size_t maxQueued, Metrics* metrics)
    : stores_(std::move(stores)), maxQueued_(maxQueued), metrics_(metrics) {
  if (metrics_) metrics_->SetPoolSize(static_cast<int>(stores_.size()));
  for (auto& store : stores_) threads_.emplace_back([this, s = store.get()] { Run(*s); });
}

WorkerPool::~WorkerPool() { Stop(); }

bool WorkerPool::TryPost(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= maxQueued_) return false;
    queue_.push_back({std::move(job), std::chrono::steady_clock::now()});
    // Counted while the mutex is held: a worker needs it to pop the job, so JobQueued comes before
    // that job's JobStarted.
    if (metrics_) metrics_->JobQueued();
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
    Queued next;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping and drained
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    if (metrics_) {
      metrics_->JobStarted(std::chrono::duration<double>(std::chrono::steady_clock::now() - next.at).count());
    }
    // Runs with the mutex released, so other workers can take jobs and callers can post meanwhile.
    next.job(store);
    if (metrics_) metrics_->JobFinished();
  }
}

}  // namespace kelvora::server
