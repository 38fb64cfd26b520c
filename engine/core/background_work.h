// SPDX-License-Identifier: MIT
// BackgroundWork: long pieces of work (reading a large reply, assembling a large catalogue) on
// one worker thread of the runtime, each result handed back to the main thread on a later frame.
// The engine's objects are main-thread only, so a piece of work takes plain data in and gives
// plain data back, and what is done with the result runs on the main thread. Work in flight
// counts like a transfer: a headless frame waits for it as for any I/O.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "engine/core/main_thread_queue.h"
#include "engine/core/runtime.h"

namespace engine {

class BackgroundWork final : public RuntimeService {
 public:
  explicit BackgroundWork(std::shared_ptr<MainThreadQueue> queue);
  ~BackgroundWork() override;

  // The current runtime's, added on first use.
  static BackgroundWork& Get();

  // Main thread. Runs `work()` on the worker thread, pieces one after another in the order
  // given, then `done(result)` on the main thread. `work` is destroyed on the worker: it must
  // own plain data only (no engine object, no Ref). `done` is kept, run and destroyed on the
  // main thread. When the runtime shuts down first, work not yet begun is dropped, the piece
  // under way is waited for, and no `done` runs; a piece that throws is logged and its `done`
  // never runs.
  template <class Work, class Done>
  void Run(Work work, Done done) {
    using Result = std::invoke_result_t<Work&>;
    static_assert(!std::is_void_v<Result>, "a piece of background work returns its result");
    const std::uint64_t id = ++lastId_;
    finishers_.emplace(id, std::make_unique<FinisherOf<Result, Done>>(std::move(done)));
    Enqueue(id, std::make_unique<TaskOf<Work>>(std::move(work)));
  }

  // Pieces whose `done` has not run yet.
  int pending() const { return static_cast<int>(finishers_.size()); }

  void OnShutdown() override;

 private:
  struct Task {
    virtual ~Task() = default;
    virtual std::shared_ptr<void> Run() = 0;
  };
  template <class Work>
  struct TaskOf final : Task {
    explicit TaskOf(Work w) : work(std::move(w)) {}
    std::shared_ptr<void> Run() override { return std::make_shared<std::invoke_result_t<Work&>>(work()); }
    Work work;
  };
  struct Finisher {
    virtual ~Finisher() = default;
    virtual void Finish(void* result) = 0;
  };
  template <class Result, class Done>
  struct FinisherOf final : Finisher {
    explicit FinisherOf(Done d) : done(std::move(d)) {}
    void Finish(void* result) override { done(std::move(*static_cast<Result*>(result))); }
    Done done;
  };
  struct Job {
    std::uint64_t id;
    std::unique_ptr<Task> task;
    MainThreadQueue::Operation operation;
  };

  void Enqueue(std::uint64_t id, std::unique_ptr<Task> task);
  void Loop();
  void Finish(std::uint64_t id, const std::shared_ptr<void>& result);
  void Stop();

  std::shared_ptr<MainThreadQueue> queue_;
  // Main thread only.
  std::unordered_map<std::uint64_t, std::unique_ptr<Finisher>> finishers_;
  std::uint64_t lastId_ = 0;
  bool stopped_ = false;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace engine
