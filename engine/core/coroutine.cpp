// SPDX-License-Identifier: MIT
#include "engine/core/coroutine.h"

#include <algorithm>
#include <exception>

#include "engine/core/async_operation.h"
#include "engine/core/coroutine_scheduler.h"
#include "engine/core/debug.h"
#include "engine/core/runtime.h"

namespace engine {

std::coroutine_handle<> Coroutine::promise_type::FinalAwaiter::await_suspend(
    std::coroutine_handle<promise_type> h) noexcept {
  auto& p = h.promise();
  if (p.continuation && p.state && !p.state->failed) return p.continuation;
  if (p.state) p.state->finished = true;
  return std::noop_coroutine();
}

void Coroutine::promise_type::unhandled_exception() {
  try {
    std::rethrow_exception(std::current_exception());
  } catch (const std::exception& e) {
    Debug::LogError(std::string("Coroutine stopped by an exception: ") + e.what());
  } catch (...) {
    Debug::LogError("Coroutine stopped by an exception");
  }
  if (state) state->failed = true;
}

namespace {
detail::RoutineState& StateOf(Coroutine::Handle h) { return *h.promise().state; }

void BeginWait(Coroutine::Handle h, detail::WaitKind kind) {
  auto& s = StateOf(h);
  s.kind = kind;
  s.leaf = h;
  s.sinceFrame = s.scheduler->frame();
  s.sinceFixedStep = s.scheduler->fixedStep();
}
}  // namespace

void NextFrame::await_suspend(Coroutine::Handle h) { BeginWait(h, detail::WaitKind::NextFrame); }

void WaitForSeconds::await_suspend(Coroutine::Handle h) {
  BeginWait(h, detail::WaitKind::GameSeconds);
  StateOf(h).until = StateOf(h).scheduler->gameTime() + seconds;
}

void WaitForSecondsRealtime::await_suspend(Coroutine::Handle h) {
  BeginWait(h, detail::WaitKind::RealSeconds);
  StateOf(h).until = StateOf(h).scheduler->realTime() + seconds;
}

void WaitForEndOfFrame::await_suspend(Coroutine::Handle h) { BeginWait(h, detail::WaitKind::EndOfFrame); }

void WaitForFixedUpdate::await_suspend(Coroutine::Handle h) { BeginWait(h, detail::WaitKind::FixedUpdate); }

void WaitUntil::await_suspend(Coroutine::Handle h) {
  BeginWait(h, detail::WaitKind::Predicate);
  StateOf(h).predicate = predicate;
}

void WaitWhile::await_suspend(Coroutine::Handle h) {
  BeginWait(h, detail::WaitKind::Predicate);
  StateOf(h).predicate = [p = predicate] { return !p(); };
}

bool AsyncOperationAwaiter::await_ready() const { return !operation || operation->isDone(); }

void AsyncOperationAwaiter::await_suspend(Coroutine::Handle h) {
  BeginWait(h, detail::WaitKind::Predicate);
  StateOf(h).predicate = [op = operation] { return op->isDone(); };
}

AsyncOperationAwaiter operator co_await(std::shared_ptr<AsyncOperation> operation) {
  return AsyncOperationAwaiter{std::move(operation)};
}

// ---- scheduler ----

CoroutineScheduler::~CoroutineScheduler() { StopEverything(); }

double CoroutineScheduler::gameTime() const { return time_.time; }
double CoroutineScheduler::realTime() const { return time_.unscaledTime; }
std::uint64_t CoroutineScheduler::frame() const { return time_.frameCount; }

CoroutineId CoroutineScheduler::Start(Component* owner, Coroutine routine, std::shared_ptr<void> keepAlive) {
  if (!routine) return 0;
  auto r = std::make_unique<Routine>();
  r->id = nextId_++;
  r->owner = owner;
  r->root = routine.Release();
  r->state = std::make_unique<detail::RoutineState>();
  r->state->scheduler = this;
  r->state->leaf = r->root;
  r->root.promise().state = r->state.get();
  r->keepAlive = std::move(keepAlive);
  Routine& ref = *r;
  routines_.push_back(std::move(r));
  // Runs synchronously up to its first wait, like a plain call would.
  Resume(ref);
  return ref.id;
}

void CoroutineScheduler::Resume(Routine& r) {
  auto& s = *r.state;
  s.kind = detail::WaitKind::None;
  s.predicate = nullptr;
  std::coroutine_handle<> leaf = s.leaf;
  leaf.resume();
  if (s.finished || s.failed) {
    r.stopped = true;
    dirty_ = true;
  }
}

void CoroutineScheduler::Stop(CoroutineId id) {
  for (auto& r : routines_) {
    if (r->id == id && !r->stopped) {
      r->stopped = true;
      dirty_ = true;
    }
  }
}

void CoroutineScheduler::StopAll(const Component* owner) {
  for (auto& r : routines_) {
    if (r->owner == owner && !r->stopped) {
      r->stopped = true;
      dirty_ = true;
    }
  }
}

template <class Ready>
void CoroutineScheduler::ResumeWhere(Ready ready) {
  // Routines started while resuming already ran to their first wait.
  const std::size_t count = routines_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Routine& r = *routines_[i];
    if (r.stopped) continue;
    if (ready(*r.state)) Resume(r);
  }
}

void CoroutineScheduler::ResumeFrameWaits() {
  const std::uint64_t now = frame();
  const double game = gameTime();
  const double real = realTime();
  ResumeWhere([&](detail::RoutineState& s) {
    if (s.sinceFrame >= now) return false;
    switch (s.kind) {
      case detail::WaitKind::NextFrame: return true;
      case detail::WaitKind::GameSeconds: return game >= s.until;
      case detail::WaitKind::RealSeconds: return real >= s.until;
      case detail::WaitKind::Predicate: return s.predicate();
      default: return false;
    }
  });
  Sweep();
}

void CoroutineScheduler::ResumeEndOfFrameWaits() {
  ResumeWhere([](detail::RoutineState& s) { return s.kind == detail::WaitKind::EndOfFrame; });
  Sweep();
}

void CoroutineScheduler::ResumeFixedWaits(std::uint64_t fixedStep) {
  fixedStep_ = fixedStep;
  ResumeWhere([&](detail::RoutineState& s) {
    return s.kind == detail::WaitKind::FixedUpdate && s.sinceFixedStep < fixedStep;
  });
  Sweep();
}

void CoroutineScheduler::Sweep() {
  if (!dirty_) return;
  dirty_ = false;
  // Destroying a frame can run destructors that stop other routines; collect first.
  std::vector<std::unique_ptr<Routine>> dead;
  auto keep = std::stable_partition(routines_.begin(), routines_.end(), [](auto& r) { return !r->stopped; });
  std::move(keep, routines_.end(), std::back_inserter(dead));
  routines_.erase(keep, routines_.end());
  for (auto& r : dead) r->root.destroy();
}

void CoroutineScheduler::StopEverything() {
  for (auto& r : routines_) r->stopped = true;
  dirty_ = true;
  Sweep();
}

int CoroutineScheduler::runningCount() const {
  return static_cast<int>(std::count_if(routines_.begin(), routines_.end(), [](auto& r) { return !r->stopped; }));
}

}  // namespace engine
