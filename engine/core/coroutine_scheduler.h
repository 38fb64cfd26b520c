// SPDX-License-Identifier: MIT
// The runtime's list of running routines and the points in the frame at which
// their waits are checked. Used by Runtime and Component only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/coroutine.h"

namespace engine {

class Component;
struct TimeState;

class CoroutineScheduler {
 public:
  explicit CoroutineScheduler(const TimeState& time) : time_(time) {}
  ~CoroutineScheduler();

  CoroutineId Start(Component* owner, Coroutine routine, std::shared_ptr<void> keepAlive);
  void Stop(CoroutineId id);
  void StopAll(const Component* owner);

  // After the updates: frame, seconds and predicate waits.
  void ResumeFrameWaits();
  void ResumeEndOfFrameWaits();
  void ResumeFixedWaits(std::uint64_t fixedStep);
  // Destroys the frames of finished and stopped routines.
  void Sweep();
  void StopEverything();

  int runningCount() const;
  double gameTime() const;
  double realTime() const;
  std::uint64_t frame() const;
  std::uint64_t fixedStep() const { return fixedStep_; }

 private:
  struct Routine {
    CoroutineId id;
    const Component* owner;
    Coroutine::Handle root;
    std::unique_ptr<detail::RoutineState> state;
    std::shared_ptr<void> keepAlive;
    bool stopped = false;
  };
  template <class Ready>
  void ResumeWhere(Ready ready);
  void Resume(Routine& r);

  const TimeState& time_;
  std::vector<std::unique_ptr<Routine>> routines_;
  CoroutineId nextId_ = 1;
  std::uint64_t fixedStep_ = 0;
  bool dirty_ = false;
};

}  // namespace engine
