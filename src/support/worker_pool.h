// The data-parallel worker pool: maps a function over a list on TBB's threads
// and returns the results in input order, so that output never depends on
// scheduling.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

namespace brevant::support {

namespace detail {

// Runs `foreground` on the calling thread beside `group`'s tasks and returns
// once all are done; an exception of `foreground` is passed on after them.
template <class Foreground>
void run_then_wait(tbb::task_group& group, Foreground& foreground) {
  try {
    foreground();
  } catch (...) {
    group.wait();
    throw;
  }
  group.wait();
}

}  // namespace detail

// Calls job(i) for every i in [0, count) in parallel.
template <class Job>
void parallel_for_index(size_t count, Job&& job) {
  tbb::parallel_for(tbb::blocked_range<size_t>(0, count), [&](const tbb::blocked_range<size_t>& range) {
    for (size_t i = range.begin(); i != range.end(); ++i) job(i);
  });
}

// Calls job(i) for every i in [0, count) in parallel; result i is job(i).
// Each job writes only its own slot of a pre-sized vector, so no locking is
// needed. The result type must be default-constructible.
template <class Job>
auto parallel_map_index(size_t count, Job&& job) -> std::vector<std::invoke_result_t<Job&, size_t>> {
  using R = std::invoke_result_t<Job&, size_t>;
  static_assert(std::is_default_constructible_v<R>, "parallel_map results are pre-sized");
  std::vector<R> results(count);
  parallel_for_index(count, [&](size_t i) { results[i] = job(i); });
  return results;
}

// As parallel_map_index, but the jobs are started in the order `order` gives
// (a permutation of [0, count)): each thread takes the next index in that
// order when it is free. Handing out the costliest jobs first keeps one late
// large job from running on alone at the end. Result i is still job(i).
template <class Job>
auto parallel_map_index_in_order(std::span<const uint32_t> order, Job&& job)
    -> std::vector<std::invoke_result_t<Job&, size_t>> {
  using R = std::invoke_result_t<Job&, size_t>;
  static_assert(std::is_default_constructible_v<R>, "parallel_map results are pre-sized");
  std::vector<R> results(order.size());
  std::atomic<size_t> next{0};
  auto drain = [&] {
    try {
      for (size_t k = next.fetch_add(1, std::memory_order_relaxed); k < order.size();
           k = next.fetch_add(1, std::memory_order_relaxed))
        results[order[k]] = job(static_cast<size_t>(order[k]));
    } catch (...) {
      // The other threads stop at their next job.
      next.store(order.size(), std::memory_order_relaxed);
      throw;
    }
  };
  const size_t threads = static_cast<size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  const size_t helpers = std::min(order.size(), threads) - std::min<size_t>(order.size(), 1);
  tbb::task_group group;
  for (size_t h = 0; h < helpers; ++h) group.run(drain);
  detail::run_then_wait(group, drain);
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

// Formats items [0, count) in blocks of `block_size` on the pool and hands
// each block's text to `write` in order: `format(first, end, text)` appends the
// text of items [first, end). A block is written as soon as it and every block
// before it are formatted, so that writing goes on beside formatting; at most
// `wave` blocks' texts are held at a time. `write` is called on one thread at
// a time, not always the calling one; an exception of either is passed on.
template <class Format, class Write>
void format_in_blocks(size_t count, size_t block_size, size_t wave, const Format& format, const Write& write) {
  const size_t blocks = (count + block_size - 1) / block_size;
  if (blocks == 0) return;
  size_t next = 0;
  tbb::parallel_pipeline(
      std::max<size_t>(wave, 1),
      tbb::make_filter<void, size_t>(tbb::filter_mode::serial_in_order, [&](tbb::flow_control& control) -> size_t {
        if (next == blocks) control.stop();
        return next++;
      }) & tbb::make_filter<size_t, std::string>(tbb::filter_mode::parallel, [&](size_t block) {
        const size_t start = block * block_size;
        std::string text;
        format(start, std::min(count, start + block_size), text);
        return text;
      }) & tbb::make_filter<std::string, void>(tbb::filter_mode::serial_in_order, [&](const std::string& text) {
        write(text);
      }));
}

// Formats pieces of output on the pool and hands their texts to `write` in
// order. `next()`, called on one thread at a time and in order, returns the
// next piece's input (a std::optional of it; empty at the end), so the caller
// chooses each piece's extent as it goes; `format(input)` returns its text. At
// most `in_flight` pieces, inputs and texts, are held at a time. `write` is
// called on one thread at a time; an exception of any is passed on.
template <class Next, class Format, class Write>
void format_pieces_in_order(size_t in_flight, Next&& next, const Format& format, const Write& write) {
  using Input = typename std::invoke_result_t<Next&>::value_type;
  tbb::parallel_pipeline(
      std::max<size_t>(in_flight, 1),
      tbb::make_filter<void, Input>(tbb::filter_mode::serial_in_order, [&](tbb::flow_control& control) -> Input {
        auto piece = next();
        if (!piece) {
          control.stop();
          return Input{};
        }
        return std::move(*piece);
      }) & tbb::make_filter<Input, std::string>(tbb::filter_mode::parallel, [&](const Input& input) {
        return format(input);
      }) & tbb::make_filter<std::string, void>(tbb::filter_mode::serial_in_order, [&](const std::string& text) {
        write(text);
      }));
}

// Runs `background` on the pool while the calling thread runs `foreground`;
// returns once both are done. An exception of `foreground` is passed on after
// `background` has finished.
template <class Background, class Foreground>
void run_beside(Background&& background, Foreground&& foreground) {
  tbb::task_group group;
  group.run([&] { background(); });
  detail::run_then_wait(group, foreground);
}

}  // namespace brevant::support
