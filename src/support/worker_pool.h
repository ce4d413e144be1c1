// The data-parallel worker pool: maps a function over a list on TBB's threads
// and returns the results in input order, so that output never depends on
// scheduling.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>
#include <type_traits>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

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

// Like parallel_map_index, but the jobs are handed out one at a time, heaviest
// first (weights[i] estimates job i's cost, a file's size for instance), so
// that one large job started last cannot leave the other threads idle at the
// end. Results stay in input order.
template <class Job>
auto parallel_map_index_heaviest_first(std::span<const uint64_t> weights, Job&& job)
    -> std::vector<std::invoke_result_t<Job&, size_t>> {
  using R = std::invoke_result_t<Job&, size_t>;
  static_assert(std::is_default_constructible_v<R>, "parallel_map results are pre-sized");
  const size_t count = weights.size();
  std::vector<R> results(count);
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return weights[a] > weights[b]; });
  std::atomic<size_t> next{0};
  const size_t workers = std::min(count, static_cast<size_t>(std::max(1, tbb::this_task_arena::max_concurrency())));
  tbb::parallel_for(size_t{0}, workers, [&](size_t) {
    for (size_t k = next.fetch_add(1, std::memory_order_relaxed); k < count;
         k = next.fetch_add(1, std::memory_order_relaxed)) {
      results[order[k]] = job(order[k]);
    }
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

}  // namespace brevant::support
