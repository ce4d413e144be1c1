// The data-parallel worker pool: maps a function over a list on TBB's threads
// and returns the results in input order, so that output never depends on
// scheduling.
#pragma once
#include <cstddef>
#include <span>
#include <type_traits>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

namespace brevant::support {

// Calls job(i) for every i in [0, count) in parallel; result i is job(i).
// Each job writes only its own slot of a pre-sized vector, so no locking is
// needed. The result type must be default-constructible.
template <class Job>
auto parallel_map_index(size_t count, Job&& job) -> std::vector<std::invoke_result_t<Job&, size_t>> {
  using R = std::invoke_result_t<Job&, size_t>;
  static_assert(std::is_default_constructible_v<R>, "parallel_map results are pre-sized");
  std::vector<R> results(count);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, count), [&](const tbb::blocked_range<size_t>& range) {
    for (size_t i = range.begin(); i != range.end(); ++i) results[i] = job(i);
  });
  return results;
}

// Calls job(item) for every item in parallel; results in input order.
template <class T, class Job>
auto parallel_map(std::span<const T> items, Job&& job) -> std::vector<std::invoke_result_t<Job&, const T&>> {
  return parallel_map_index(items.size(), [&](size_t i) { return job(items[i]); });
}

template <class T, class Job>
auto parallel_map(const std::vector<T>& items, Job&& job) {
  return parallel_map(std::span<const T>(items), std::forward<Job>(job));
}

// Runs `background` on the pool while the calling thread runs `foreground`;
// returns once both are done. An exception of `foreground` is passed on after
// `background` has finished.
template <class Background, class Foreground>
void run_beside(Background&& background, Foreground&& foreground) {
  tbb::task_group group;
  group.run([&] { background(); });
  try {
    foreground();
  } catch (...) {
    group.wait();
    throw;
  }
  group.wait();
}

}  // namespace brevant::support
