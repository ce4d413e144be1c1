// Tree blocks in a fix run come from shared huge-page regions: each block must
// hold what was asked, never overlap another live block, and be handed out
// again once given back; a block taken from the heap before the switch must
// still be given back safely after it.
#include "support/allocator_tuning.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace brevant::support {
namespace {

constexpr size_t KiB = 1024;
constexpr size_t MiB = 1024 * KiB;

TEST(TreeBlocks, HugePageBlocksHoldWhatWasAskedAndAreReused) {
  const TreeBlock before = take_tree_block(100);
  EXPECT_TRUE(before.from_heap);
  tune_allocator_for_fix_run();

  struct Case {
    size_t asked;
    size_t holds;
  };
  const Case cases[] = {
      {1, 16 * KiB},       {16 * KiB, 16 * KiB}, {16 * KiB + 1, 32 * KiB}, {3 * MiB, 4 * MiB},
      {4 * MiB, 4 * MiB},  {4 * MiB + 1, 6 * MiB}, {9 * MiB, 10 * MiB},
  };
  std::vector<TreeBlock> live;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    const TreeBlock block = take_tree_block(c.asked);
    EXPECT_FALSE(block.from_heap);
    EXPECT_EQ(block.size, c.holds);
    std::memset(block.data, static_cast<int>(live.size() + 1), block.size);
    live.push_back(block);
  }
  for (size_t i = 0; i < live.size(); ++i) {
    EXPECT_EQ(live[i].data[0], static_cast<std::byte>(i + 1));
    EXPECT_EQ(live[i].data[live[i].size - 1], static_cast<std::byte>(i + 1));
  }
  give_back_tree_block(before);

  // Given back, a block serves the next one of its size.
  for (const TreeBlock& block : live) {
    if (block.size > 4 * MiB) continue;
    give_back_tree_block(block);
    const TreeBlock again = take_tree_block(block.size);
    EXPECT_EQ(again.data, block.data);
    give_back_tree_block(again);
  }
}

TEST(TreeBlocks, BlocksTakenByManyThreadsNeverOverlap) {
  tune_allocator_for_fix_run();
  // Enough blocks to use up several regions, of mixed sizes.
  constexpr int kThreads = 4;
  constexpr int kBlocks = 150;
  std::vector<std::vector<TreeBlock>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&taken, t] {
      for (int i = 0; i < kBlocks; ++i) {
        taken[t].push_back(take_tree_block((16 * KiB) << (i % 6)));
        if (i % 3 == 0) {
          give_back_tree_block(taken[t].back());
          taken[t].pop_back();
        }
      }
    });
  for (std::thread& thread : threads) thread.join();
  std::map<std::byte*, size_t> by_start;
  for (const auto& blocks : taken)
    for (const TreeBlock& block : blocks) EXPECT_TRUE(by_start.emplace(block.data, block.size).second);
  for (auto it = by_start.begin(); it != by_start.end() && std::next(it) != by_start.end(); ++it)
    EXPECT_LE(it->first + it->second, std::next(it)->first);
  for (const auto& blocks : taken)
    for (const TreeBlock& block : blocks) give_back_tree_block(block);
}

}  // namespace
}  // namespace brevant::support
