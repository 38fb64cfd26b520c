// SPDX-License-Identifier: MIT
// A fixed ring of slots handed from one producing thread to one consuming thread without a lock:
// each side writes only its own index, and a slot's contents are published by the producer's
// index (release) and given back by the consumer's (release). Slots are filled and read in
// place, so large elements (blocks of samples) are never copied or allocated after construction.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

namespace engine::detail {

template <class T>
class SpscRing {
 public:
  // `capacity` is rounded up to a power of two (at least 2).
  explicit SpscRing(std::size_t capacity) : capacity_(RoundUp(capacity)), slots_(new T[capacity_]) {}

  std::size_t capacity() const { return capacity_; }

  // --- producer ---
  // The next free slot to fill, or null when the ring is full.
  T* BeginPush() {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == capacity_) return nullptr;
    return &slots_[tail & (capacity_ - 1)];
  }
  // Publishes the slot BeginPush returned.
  void CommitPush() { tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
  bool TryPush(const T& value) {
    T* slot = BeginPush();
    if (!slot) return false;
    *slot = value;
    CommitPush();
    return true;
  }

  // --- consumer ---
  // The oldest filled slot, or null when the ring is empty.
  T* Front() {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (tail_.load(std::memory_order_acquire) == head) return nullptr;
    return &slots_[head & (capacity_ - 1)];
  }
  // Gives the slot Front returned back to the producer.
  void Pop() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
  bool TryPop(T& out) {
    T* slot = Front();
    if (!slot) return false;
    out = *slot;
    Pop();
    return true;
  }

  // --- either side ---
  // Filled slots; exact on either side for what that side may do next, a snapshot otherwise.
  std::size_t size() const { return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire); }

  // Empties the ring. Only while neither side is using it.
  void Reset() {
    head_.store(0, std::memory_order_relaxed);
    tail_.store(0, std::memory_order_relaxed);
  }

 private:
  static std::size_t RoundUp(std::size_t n) {
    std::size_t c = 2;
    while (c < n) c <<= 1;
    return c;
  }

  const std::size_t capacity_;
  std::unique_ptr<T[]> slots_;
  // Apart, so the two threads do not share a cache line for their own index.
  alignas(64) std::atomic<std::size_t> head_{0};  // consumer's
  alignas(64) std::atomic<std::size_t> tail_{0};  // producer's
};

}  // namespace engine::detail
