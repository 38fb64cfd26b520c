// SPDX-License-Identifier: MIT
// The bounded pool that runs storage work off the I/O threads: each worker owns one Store (one
// database connection), jobs wait in a queue of fixed capacity, and a full queue refuses work
// at once instead of letting latency grow without bound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "server/metrics.h"
#include "server/result.h"
#include "server/storage/store.h"

namespace kelvora::server {

class WorkerPool {
 public:
  using Job = std::function<void(Store&)>;

  // Opens `threads` connections first; fails without starting anything if one cannot open.
  // `metrics`, when given, must outlive the pool. With `readDb`, each worker also holds a
  // connection there for reads that tolerate staleness (Store::reads); a reader that cannot
  // connect at start is left out.
  static Result<std::unique_ptr<WorkerPool>> Start(SqlDatabase& db, int threads, std::size_t maxQueued,
                                                   Metrics* metrics = nullptr, SqlDatabase* readDb = nullptr,
                                                   std::int64_t maxLagMs = 0);
  ~WorkerPool();

  // False when the queue is full or the pool is stopping; the job is then not run.
  bool TryPost(Job job);
  // Runs every queued job, then joins the workers. Idempotent.
  void Stop();

 private:
  struct Queued {
    Job job;
    std::chrono::steady_clock::time_point at;
  };
  WorkerPool(std::vector<std::unique_ptr<Store>> stores, std::size_t maxQueued, Metrics* metrics);
  void Run(Store& store);

  std::vector<std::unique_ptr<Store>> stores_;
  std::size_t maxQueued_;
  std::mutex mutex_;
  std::condition_variable wake_;
  Metrics* metrics_;
  std::deque<Queued> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kelvora::server
