// SPDX-License-Identifier: MIT
// A small value one thread publishes and other threads read without a lock and without ever
// waiting for the writer: the writer fills the copy readers are not told to read, then points
// them at it by its version. A reader retries only if the writer lapped it (published twice
// during one read), so a writer preempted halfway through a publish holds up no reader; and a
// reader returns exactly the version it was pointed at, so its reads never go back in time.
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
  explicit PublishedValue(const T& initial = T{}) { Store(copies_[0], 0, initial); }

  // One writing thread at a time.
  void Publish(const T& value) {
    const std::uint64_t next = current_.load(std::memory_order_relaxed) + 1;
    Copy& c = copies_[next & 1u];
    c.seq.store(c.seq.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);  // odd: being written
    std::atomic_thread_fence(std::memory_order_release);
    Store(c, next, value);
    c.seq.store(c.seq.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    current_.store(next, std::memory_order_release);
  }

  // Any thread.
  T Read() const {
    for (;;) {
      const std::uint64_t version = current_.load(std::memory_order_acquire);
      const Copy& c = copies_[version & 1u];
      const std::uint64_t before = c.seq.load(std::memory_order_acquire);
      if (before & 1u) continue;  // lapped: the writer is past this version already
      const std::uint64_t held = c.version.load(std::memory_order_relaxed);
      std::uint64_t words[kWords];
      for (std::size_t i = 0; i < kWords; ++i) words[i] = c.words[i].load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (c.seq.load(std::memory_order_relaxed) != before || held != version) continue;
      T value;
      std::memcpy(&value, words, sizeof(T));
      return value;
    }
  }

 private:
  static constexpr std::size_t kWords = (sizeof(T) + 7) / 8;
  struct Copy {
    std::atomic<std::uint64_t> seq{0};
    std::atomic<std::uint64_t> version{~std::uint64_t{0}};
    std::atomic<std::uint64_t> words[kWords] = {};
  };
  static void Store(Copy& c, std::uint64_t version, const T& value) {
    std::uint64_t words[kWords] = {};
    std::memcpy(words, &value, sizeof(T));
    c.version.store(version, std::memory_order_relaxed);
    for (std::size_t i = 0; i < kWords; ++i) c.words[i].store(words[i], std::memory_order_relaxed);
  }

  std::atomic<std::uint64_t> current_{0};
  Copy copies_[2];
};

}  // namespace engine::detail
