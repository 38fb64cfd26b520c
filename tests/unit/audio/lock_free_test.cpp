// SPDX-License-Identifier: MIT
// The two lock-free hand-overs of the audio path: the ring of blocks from the decoder to the
// device, and the value the device publishes for the game's reads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/audio/detail/published_value.h"
#include "engine/audio/detail/spsc_ring.h"

namespace {

using engine::detail::PublishedValue;
using engine::detail::SpscRing;

TEST(SpscRingTest, FillsToCapacityThenRefusesAndEmptiesInOrder) {
  SpscRing<int> ring(5);  // rounded up to 8
  ASSERT_EQ(ring.capacity(), 8u);
  EXPECT_EQ(ring.Front(), nullptr);
  int out = -1;
  EXPECT_FALSE(ring.TryPop(out));
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(ring.TryPush(i)) << i;
  EXPECT_EQ(ring.size(), 8u);
  EXPECT_EQ(ring.BeginPush(), nullptr);
  EXPECT_FALSE(ring.TryPush(99));
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(ring.TryPop(out));
    EXPECT_EQ(out, i);
  }
  EXPECT_EQ(ring.size(), 0u);
  EXPECT_EQ(ring.Front(), nullptr);
  // Reset forgets whatever was left.
  ASSERT_TRUE(ring.TryPush(7));
  ring.Reset();
  EXPECT_EQ(ring.Front(), nullptr);
  EXPECT_TRUE(ring.TryPush(8));
  ASSERT_TRUE(ring.TryPop(out));
  EXPECT_EQ(out, 8);
}

TEST(SpscRingTest, WrapsAroundItsEndKeepingOrderAtEveryFill) {
  // Fills of 1..capacity, repeated, walk the indices many times round the slots.
  SpscRing<std::uint64_t> ring(4);
  std::uint64_t next = 0, expected = 0;
  for (int round = 0; round < 50; ++round) {
    const int fill = 1 + round % 4;
    for (int i = 0; i < fill; ++i) ASSERT_TRUE(ring.TryPush(next++));
    // Filled in place, read in place: the slot Front shows is the one BeginPush filled.
    for (int i = 0; i < fill; ++i) {
      std::uint64_t* front = ring.Front();
      ASSERT_NE(front, nullptr);
      ASSERT_EQ(*front, expected++) << "round " << round;
      ring.Pop();
    }
    ASSERT_EQ(ring.Front(), nullptr);
  }
}

TEST(SpscRingTest, ProducerAndConsumerThreadsHandOverEveryItemOnceInOrder) {
  // Items are large enough to tear if a slot were read while being written.
  struct Item {
    std::uint64_t serial;
    std::uint64_t copies[15];
  };
  SpscRing<Item> ring(16);
  constexpr std::uint64_t kItems = 200000;
  std::thread producer([&] {
    for (std::uint64_t n = 0; n < kItems;) {
      Item* slot = ring.BeginPush();
      if (!slot) {
        std::this_thread::yield();
        continue;
      }
      slot->serial = n;
      for (auto& c : slot->copies) c = n;
      ring.CommitPush();
      ++n;
    }
  });
  std::uint64_t expected = 0, torn = 0, outOfOrder = 0;
  while (expected < kItems) {
    Item* item = ring.Front();
    if (!item) {
      std::this_thread::yield();
      continue;
    }
    if (item->serial != expected) ++outOfOrder;
    for (auto c : item->copies) torn += c != item->serial;
    ring.Pop();
    ++expected;
  }
  producer.join();
  EXPECT_EQ(outOfOrder, 0u);
  EXPECT_EQ(torn, 0u);
  EXPECT_EQ(ring.Front(), nullptr);
}

TEST(PublishedValueTest, ReadersSeeOnlyWholePublishedValuesNeverGoingBack) {
  struct Value {
    std::uint64_t n;
    double half;
    std::int64_t negative;
    bool odd;
  };
  PublishedValue<Value> value(Value{0, 0.0, 0, false});
  EXPECT_EQ(value.Read().n, 0u);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (std::uint64_t n = 1; !stop.load(std::memory_order_relaxed); ++n) {
      value.Publish(Value{n, n * 0.5, -static_cast<std::int64_t>(n), (n & 1) != 0});
    }
  });
  std::uint64_t last = 0, torn = 0, backwards = 0;
  // Reads until the writer has published many times over, however the threads are scheduled.
  while (last < 100000) {
    const Value v = value.Read();
    torn += v.half != v.n * 0.5 || v.negative != -static_cast<std::int64_t>(v.n) || v.odd != ((v.n & 1) != 0);
    backwards += v.n < last;
    last = v.n;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(torn, 0u);
  EXPECT_EQ(backwards, 0u);
}

}  // namespace
