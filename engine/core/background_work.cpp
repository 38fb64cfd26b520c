// SPDX-License-Identifier: MIT
#include "engine/core/background_work.h"

#include <exception>
#include <string>

#include "engine/core/debug.h"

namespace engine {

BackgroundWork::BackgroundWork(std::shared_ptr<MainThreadQueue> queue) : queue_(std::move(queue)) {}

BackgroundWork::~BackgroundWork() { Stop(); }

BackgroundWork& BackgroundWork::Get() {
  Runtime& runtime = Runtime::Get();
  if (auto* work = runtime.GetService<BackgroundWork>()) return *work;
  return runtime.AddService<BackgroundWork>(runtime.mainThreadQueue());
}

void BackgroundWork::Enqueue(std::uint64_t id, std::unique_ptr<Task> task) {
  if (stopped_) {
    finishers_.erase(id);
    return;
  }
  Job job{id, std::move(task), MainThreadQueue::Begin(queue_)};
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
  }
  wake_.notify_one();
}

void BackgroundWork::Loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    std::shared_ptr<void> result;
    try {
      result = job.task->Run();
    } catch (const std::exception& e) {
      Debug::LogError(std::string("background work failed: ") + e.what());
    }
    job.task.reset();  // its data goes here, not on the main thread
    job.operation.Complete([this, id = job.id, result = std::move(result)] { Finish(id, result); });
  }
}

void BackgroundWork::Finish(std::uint64_t id, const std::shared_ptr<void>& result) {
  auto it = finishers_.find(id);
  if (it == finishers_.end()) return;
  std::unique_ptr<Finisher> finisher = std::move(it->second);
  finishers_.erase(it);
  if (!stopped_ && result) finisher->Finish(result.get());
}

void BackgroundWork::OnShutdown() {
  stopped_ = true;
  Stop();
  finishers_.clear();
}

void BackgroundWork::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(jobs_);
  }
}

}  // namespace engine
