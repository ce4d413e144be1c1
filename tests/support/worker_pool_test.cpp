// The worker pool keeps results in input order whatever the scheduling.
#include "support/worker_pool.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace brevant::support {
namespace {

// Runs many small jobs through the pool and checks what a caller can rely on: each result lands in
// the slot of its index, a given start order is kept on one thread, and an exception from a job or
// a write reaches the caller. Sleeps in the early jobs push the finishing order away from the
// index order, so results stored as they finish would be caught. Counters touched by parallel jobs
// are atomic; the plain variables rely on a single thread or on writes that follow one another.
TEST(WorkerPool, ResultsComeBackInInputOrder) {
  std::vector<int> items(2000);
  for (int i = 0; i < 2000; ++i) items[i] = i;
  auto results = parallel_map(items, [](const int& item) {
    // Early items take longest, so finishing order differs from input order.
    if (item < 8) std::this_thread::sleep_for(std::chrono::milliseconds(8 - item));
    return std::to_string(item * 2);
  });
  ASSERT_EQ(results.size(), items.size());
  for (int i = 0; i < 2000; ++i) EXPECT_EQ(results[i], std::to_string(i * 2));
  EXPECT_TRUE(parallel_map_index(0, [](size_t i) { return i; }).empty());
}

TEST(WorkerPool, JobsInAGivenOrderRunOnceEachIntoTheirOwnSlots) {
  std::vector<uint32_t> order(2000);
  // Filling through reverse iterators gives 1999 first and 0 last, so a result stored by its place
  // in the order would land in the wrong slot.
  std::iota(order.rbegin(), order.rend(), 0u);
  // Atomics can be neither copied nor moved, so the vector gets its full size at once.
  std::vector<std::atomic<int>> runs(order.size());
  auto results = parallel_map_index_in_order(order, [&](size_t i) {
    runs[i].fetch_add(1);
    return std::to_string(i * 3);
  });
  ASSERT_EQ(results.size(), order.size());
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i], std::to_string(i * 3));
    EXPECT_EQ(runs[i].load(), 1) << i;
  }
  EXPECT_TRUE(parallel_map_index_in_order({}, [](size_t i) { return i; }).empty());
}

TEST(WorkerPool, OnOneThreadJobsStartInTheGivenOrder) {
  std::vector<uint32_t> order = {3, 0, 4, 1, 2};
  std::vector<size_t> started;
  // An arena of one runs the jobs on a single thread. That makes the start order exact, and
  // started needs no lock.
  tbb::task_arena one(1);
  one.execute([&] {
    parallel_map_index_in_order(order, [&](size_t i) {
      started.push_back(i);
      return i;
    });
  });
  EXPECT_EQ(started, (std::vector<size_t>{3, 0, 4, 1, 2}));
}

TEST(WorkerPool, AFailingJobInAGivenOrderStopsTheRestAndIsPassedOn) {
  std::vector<uint32_t> order(10000);
  std::iota(order.begin(), order.end(), 0u);
  std::atomic<size_t> ran{0};
  EXPECT_THROW(parallel_map_index_in_order(order,
                                           [&](size_t i) {
                                             ran.fetch_add(1);
                                             // The failure comes almost at once, while the other
                                             // jobs sleep a little, so many are still waiting when
                                             // it is noticed.
                                             if (i == 3) throw std::runtime_error("job 3");
                                             std::this_thread::sleep_for(std::chrono::microseconds(50));
                                             return i;
                                           }),
               std::runtime_error);
  // How many jobs ran depends on scheduling, so only the bound can be checked.
  EXPECT_LT(ran.load(), order.size());
}

// Blocks are written in order, each once, however their formatting ends;
// no more than a wave of texts waits to be written; the last block may be
// short, and nothing is formatted for no items.
TEST(WorkerPool, BlocksAreWrittenInOrderAWaveAtMostWaiting) {
  // With blocks of 3, seven items make 0 to 2, 3 to 5 and a last block holding only 6. A thousand
  // items make 333 full blocks and one block of a single item.
  for (size_t count : {size_t{0}, size_t{1}, size_t{7}, size_t{1000}}) {
    std::atomic<int> waiting{0}, most_waiting{0};
    std::string written;
    format_in_blocks(
        count, 3, 4,
        [&](size_t first, size_t end, std::string& text) {
          // Early blocks take longest, so finishing order differs from block order.
          if (first < 12) std::this_thread::sleep_for(std::chrono::milliseconds(12 - first));
          for (size_t i = first; i < end; ++i) text += std::to_string(i) + ",";
          // A text counts as waiting from the moment it is complete until its write begins.
          const int now = waiting.fetch_add(1) + 1;
          // Raises the maximum without a lock. A failed exchange reloads most, and the loop ends
          // once the stored value is at least now.
          for (int most = most_waiting.load(); now > most && !most_waiting.compare_exchange_weak(most, now);) {
          }
        },
        [&](const std::string& text) {
          waiting.fetch_sub(1);
          written += text;
        });
    std::string expected;
    for (size_t i = 0; i < count; ++i) expected += std::to_string(i) + ",";
    EXPECT_EQ(written, expected) << count;
    // The limit is the 4 blocks of a wave, passed above after the block size of 3.
    EXPECT_LE(most_waiting.load(), 4) << count;
  }
}

TEST(WorkerPool, AFailingWriteEndsTheBlocksAndIsPassedOn) {
  size_t writes = 0;
  EXPECT_THROW(format_in_blocks(
                   10000, 1, 8, [](size_t first, size_t, std::string& text) { text = std::to_string(first); },
                   [&](const std::string&) {
                     if (++writes == 3) throw std::runtime_error("closed");
                   }),
               std::runtime_error);
  // The count stays at the write that threw, which shows that no later block was written although
  // 10000 were due.
  EXPECT_EQ(writes, 3u);
}

}  // namespace
}  // namespace brevant::support
