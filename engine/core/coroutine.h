// SPDX-License-Identifier: MIT
// Routines that wait and resume on the main thread, written as C++20
// coroutines returning Coroutine and started on a component. A routine stops
// when its component's object is destroyed or deactivated.
//
//   Coroutine Blink() { co_await WaitForSeconds{0.5}; ...; co_await Other(); }
//
// Awaitables: NextFrame, WaitForSeconds (game time), WaitForSecondsRealtime,
// WaitForEndOfFrame, WaitForFixedUpdate, WaitUntil, WaitWhile, a nested
// Coroutine (runs to completion first) and a shared_ptr<AsyncOperation>.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace engine {

class AsyncOperation;
class CoroutineScheduler;

namespace detail {

enum class WaitKind { None, NextFrame, GameSeconds, RealSeconds, EndOfFrame, FixedUpdate, Predicate };

struct RoutineState {
  CoroutineScheduler* scheduler = nullptr;
  WaitKind kind = WaitKind::None;
  double until = 0;             // game or real seconds at which the wait ends
  std::uint64_t sinceFrame = 0;  // a frame wait never ends in the frame it began
  std::uint64_t sinceFixedStep = 0;
  std::function<bool()> predicate;
  std::coroutine_handle<> leaf;  // the innermost suspended frame
  bool finished = false;
  bool failed = false;
};

}  // namespace detail

class [[nodiscard]] Coroutine {
 public:
  struct promise_type {
    detail::RoutineState* state = nullptr;
    std::coroutine_handle<> continuation;

    Coroutine get_return_object() { return Coroutine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
  };
  using Handle = std::coroutine_handle<promise_type>;

  Coroutine() = default;
  Coroutine(Coroutine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Coroutine& operator=(Coroutine&& o) noexcept {
    if (this != &o) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  ~Coroutine() {
    if (handle_) handle_.destroy();
  }
  explicit operator bool() const { return static_cast<bool>(handle_); }
  Handle Release() { return std::exchange(handle_, {}); }

  // Awaiting a routine from another runs it now, inside the same routine.
  bool await_ready() const noexcept { return !handle_; }
  std::coroutine_handle<> await_suspend(Handle parent) noexcept {
    handle_.promise().state = parent.promise().state;
    handle_.promise().continuation = parent;
    return handle_;
  }
  void await_resume() const noexcept {}

 private:
  explicit Coroutine(Handle h) : handle_(h) {}
  Handle handle_;
};

using CoroutineId = std::uint64_t;

struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Coroutine::Handle h);
  void await_resume() const noexcept {}
};

// Seconds of scaled game time.
struct WaitForSeconds {
  double seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Coroutine::Handle h);
  void await_resume() const noexcept {}
};

// Seconds of unscaled time: keeps running when the time scale is 0.
struct WaitForSecondsRealtime {
  double seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Coroutine::Handle h);
  void await_resume() const noexcept {}
};

struct WaitForEndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Coroutine::Handle h);
  void await_resume() const noexcept {}
};

struct WaitForFixedUpdate {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Coroutine::Handle h);
  void await_resume() const noexcept {}
};

// Checked once per frame after the updates; resumes in the first frame where it holds.
// GCC 12 destroys a lambda written inside a co_await expression twice when the lambda owns
// something (a shared_ptr capture is freed twice), whatever the awaitable does with it: name
// such a lambda before the co_await, e.g. `auto stored = [p] {...}; co_await WaitUntil{stored};`.
struct WaitUntil {
  std::function<bool()> predicate;
  bool await_ready() const { return false; }
  void await_suspend(Coroutine::Handle h);
  void await_resume() const noexcept {}
};

struct WaitWhile {
  std::function<bool()> predicate;
  bool await_ready() const { return false; }
  void await_suspend(Coroutine::Handle h);
  void await_resume() const noexcept {}
};

struct AsyncOperationAwaiter {
  std::shared_ptr<AsyncOperation> operation;
  bool await_ready() const;
  void await_suspend(Coroutine::Handle h);
  void await_resume() const noexcept {}
};
AsyncOperationAwaiter operator co_await(std::shared_ptr<AsyncOperation> operation);

}  // namespace engine
