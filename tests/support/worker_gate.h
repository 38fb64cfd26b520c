// SPDX-License-Identifier: MIT
// WorkerGate: holds the runtime's background worker back, so that a test can act while a piece
// of work queued after Close() has not run yet. Opened at the latest when the gate goes (before
// the runtime that waits for the worker at shutdown, when declared after it), and by itself after
// kLimit of real time: a main thread that waits for work behind the gate makes the test fail on
// what it sees then, instead of hanging it.
#pragma once

#include <chrono>
#include <future>

#include "engine/core/background_work.h"

namespace kelvora::testing {

class WorkerGate {
 public:
  WorkerGate() = default;
  WorkerGate(const WorkerGate&) = delete;
  WorkerGate& operator=(const WorkerGate&) = delete;
  ~WorkerGate() { Open(); }

  static constexpr std::chrono::seconds kLimit{60};

  // Main thread: the worker stops at this point of its queue until Open().
  void Close() {
    engine::BackgroundWork::Get().Run(
        [open = open_.get_future().share()] {
          open.wait_for(kLimit);
          return true;
        },
        [](bool) {});
  }
  void Open() {
    if (opened_) return;
    opened_ = true;
    open_.set_value();
  }

 private:
  std::promise<void> open_;
  bool opened_ = false;
};

}  // namespace kelvora::testing
