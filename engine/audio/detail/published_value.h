// SPDX-License-Identifier: MIT
// A small value one thread publishes and other threads read without a lock and without ever
// waiting for the writer: the writer fills the copy readers are not told to read, then points
// them at it. A reader retries only if the writer lapped it (published twice during one read),
// so a writer preempted halfway through a publish holds up no reader.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace engine::detail {

template <class T>
class PublishedValue {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  explicit PublishedValue(const T& initial = T{}) {
    for (Copy& c : copies_) Store(c, initial);
  }

  // One writing thread at a time.
  void Publish(const T& value) {
    const std::uint32_t next = current_.load(std::memory_order_relaxed) ^ 1u;
    Copy& c = copies_[next];
    c.seq.store(c.seq.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);  // odd: being written
    std::atomic_thread_fence(std::memory_order_release);
    Store(c, value);
    c.seq.store(c.seq.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    current_.store(next, std::memory_order_release);
  }

  // Any thread.
  T Read() const {
    for (;;) {
      const Copy& c = copies_[current_.load(std::memory_order_acquire)];
      const std::uint32_t before = c.seq.load(std::memory_order_acquire);
      if (before & 1u) continue;  // lapped: the pointer has already moved to the other copy
      std::uint64_t words[kWords];
      for (std::size_t i = 0; i < kWords; ++i) words[i] = c.words[i].load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (c.seq.load(std::memory_order_relaxed) != before) continue;
      T value;
      std::memcpy(&value, words, sizeof(T));
      return value;
    }
  }

 private:
  static constexpr std::size_t kWords = (sizeof(T) + 7) / 8;
  struct Copy {
    std::atomic<std::uint32_t> seq{0};
    std::atomic<std::uint64_t> words[kWords];
  };
  static void Store(Copy& c, const T& value) {
    std::uint64_t words[kWords] = {};
    std::memcpy(words, &value, sizeof(T));
    for (std::size_t i = 0; i < kWords; ++i) c.words[i].store(words[i], std::memory_order_relaxed);
  }

  std::atomic<std::uint32_t> current_{0};
  Copy copies_[2];
};

}  // namespace engine::detail
