// The worker pool keeps results in input order whatever the scheduling.
#include "support/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brevant::support {
namespace {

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

TEST(WorkerPool, HeaviestFirstRunsEachJobOnceInWeightOrderAndKeepsInputOrder) {
  // Equal weights keep their input order among themselves.
  const std::vector<uint64_t> weights = {3, 50, 0, 50, 7, 1000, 3};
  std::mutex mutex;
  std::vector<size_t> started;
  std::atomic<int> calls{0};
  auto results = parallel_map_index_heaviest_first(weights, [&](size_t i) {
    ++calls;
    {
      std::lock_guard lock(mutex);
      started.push_back(i);
    }
    return std::to_string(i) + ":" + std::to_string(weights[i]);
  });
  ASSERT_EQ(results.size(), weights.size());
  for (size_t i = 0; i < weights.size(); ++i) EXPECT_EQ(results[i], std::to_string(i) + ":" + std::to_string(weights[i]));
  EXPECT_EQ(calls.load(), static_cast<int>(weights.size()));
  // Jobs are taken from one queue in weight order; only the start order within a pass of
  // concurrently running threads can differ, so on one thread it is exact.
  std::vector<size_t> sorted = started;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(parallel_map_index_heaviest_first(std::span<const uint64_t>(), [](size_t i) { return i; }).empty());

  tbb::task_arena one_thread(1);
  std::vector<size_t> order;
  one_thread.execute([&] {
    parallel_map_index_heaviest_first(weights, [&](size_t i) {
      order.push_back(i);
      return i;
    });
  });
  EXPECT_EQ(order, (std::vector<size_t>{5, 1, 3, 4, 0, 6, 2}));
}

}  // namespace
}  // namespace brevant::support
