// Values handed back are freed by the thread that built them, and nothing is
// freed twice or lost.
#include "support/builder_free_lists.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

namespace brevant::support {
namespace {

// Whether the calling thread is inside free_own, as the test marks it.
thread_local bool freeing = false;

struct Tracked {
  std::thread::id builder;
  size_t slot = 0;
  std::atomic<int>* destroyed = nullptr;
  std::atomic<int>* elsewhere = nullptr;  // freed by free_own on a thread that did not build it
  ~Tracked() {
    destroyed->fetch_add(1);
    if (freeing && std::this_thread::get_id() != builder) elsewhere->fetch_add(1);
  }
};

TEST(BuilderFreeLists, AValueHandedBackWaitsForItsBuilder) {
  std::atomic<int> destroyed{0};
  std::atomic<int> elsewhere{0};
  {
    BuilderFreeLists<Tracked> lists;
    // Outside the pool every thread shares one slot, so a thread of our own
    // stands for the builder, and the main thread for the others.
    const size_t slot = lists.this_slot();
    std::unique_ptr<Tracked> value(new Tracked{std::this_thread::get_id(), slot, &destroyed, &elsewhere});
    lists.give_back(slot, std::move(value));
    lists.give_back(slot, nullptr);
    EXPECT_EQ(destroyed.load(), 0);
    std::thread([&] { lists.give_back(slot + 1000, nullptr); }).join();  // a slot out of range is the last
    lists.free_own();
    EXPECT_EQ(destroyed.load(), 1);
    lists.free_own();
    EXPECT_EQ(destroyed.load(), 1);
    // Once the builders are done, every list is freed at once.
    for (size_t other : {slot, size_t{0}})
      lists.give_back(other,
                      std::unique_ptr<Tracked>(new Tracked{std::this_thread::get_id(), other, &destroyed, &elsewhere}));
    lists.free_all();
    EXPECT_EQ(destroyed.load(), 3);
    lists.give_back(slot,
                    std::unique_ptr<Tracked>(new Tracked{std::this_thread::get_id(), slot, &destroyed, &elsewhere}));
  }
  // What nobody freed goes with the lists.
  EXPECT_EQ(destroyed.load(), 4);
}

TEST(BuilderFreeLists, OnThePoolEachValueIsFreedByItsBuilder) {
  constexpr size_t kValues = 20000;
  std::atomic<int> destroyed{0};
  std::atomic<int> elsewhere{0};
  {
    BuilderFreeLists<Tracked> lists;
    std::vector<std::unique_ptr<Tracked>> values(kValues);
    tbb::parallel_for(size_t{0}, kValues, [&](size_t i) {
      values[i].reset(new Tracked{std::this_thread::get_id(), lists.this_slot(), &destroyed, &elsewhere});
    });
    // Handed back from whichever thread runs the job, most often another
    // than the builder; every job also frees what came back to its thread.
    tbb::parallel_for(size_t{0}, kValues, [&](size_t i) {
      const size_t j = kValues - 1 - i;
      if (j % 2 == 0) {
        freeing = true;
        lists.free_own();
        freeing = false;
      }
      const size_t slot = values[j]->slot;
      lists.give_back(slot, std::move(values[j]));
    });
  }
  EXPECT_EQ(destroyed.load(), static_cast<int>(kValues));
  EXPECT_EQ(elsewhere.load(), 0);
}

}  // namespace
}  // namespace brevant::support
