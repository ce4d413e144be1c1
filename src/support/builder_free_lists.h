// Values built on one worker thread and dropped on another, handed back to
// the thread that built them to be freed there.
//
// glibc's allocator frees a block into the arena of the thread that allocated
// it, under that arena's lock. A block freed on another thread contends with
// the allocations its builder is making meanwhile, and in a pipeline whose
// stages run on different threads, most blocks are freed elsewhere: the
// threads then queue on each other's arenas. Handed back, each value is freed
// by its builder, between two of its own jobs.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace brevant::support {

template <class T>
class BuilderFreeLists {
 public:
  BuilderFreeLists()
      : count_(static_cast<size_t>(std::max(1, tbb::this_task_arena::max_concurrency())) + 1),
        lists_(std::make_unique<List[]>(count_)) {}
  BuilderFreeLists(const BuilderFreeLists&) = delete;
  BuilderFreeLists& operator=(const BuilderFreeLists&) = delete;

  // The calling thread's slot, to be kept with a value it builds. A thread
  // outside the worker pool shares the last slot.
  size_t this_slot() const {
    const int index = tbb::this_task_arena::current_thread_index();
    return index >= 0 && static_cast<size_t>(index) + 1 < count_ ? static_cast<size_t>(index) : count_ - 1;
  }

  // Hands `value`, built by the thread of `slot`, back to that thread.
  void give_back(size_t slot, std::unique_ptr<T> value) {
    if (value == nullptr) return;
    List& list = lists_[slot < count_ ? slot : count_ - 1];
    std::lock_guard lock(list.mutex);
    list.values.push_back(std::move(value));
    list.waiting.store(true, std::memory_order_release);
  }

  // Frees everything handed back so far, each list on a thread of the pool:
  // for when the builders have no more jobs.
  void free_all() {
    tbb::parallel_for(size_t{0}, count_, [&](size_t slot) { free_list(lists_[slot]); });
  }

  // Frees what was handed back to the calling thread.
  void free_own() {
    List& list = lists_[this_slot()];
    if (list.waiting.load(std::memory_order_acquire)) free_list(list);
  }

 private:
  struct List {
    std::mutex mutex;
    std::atomic<bool> waiting{false};
    std::vector<std::unique_ptr<T>> values;
  };

  // The values are taken out under the list's lock and freed outside it.
  static void free_list(List& list) {
    std::vector<std::unique_ptr<T>> values;
    {
      std::lock_guard lock(list.mutex);
      values.swap(list.values);
      list.waiting.store(false, std::memory_order_relaxed);
    }
  }
  size_t count_;
  std::unique_ptr<List[]> lists_;
};

}  // namespace brevant::support
