// The worker pool keeps results in input order whatever the scheduling.
#include "support/worker_pool.h"

#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
}  // namespace brevant::support
