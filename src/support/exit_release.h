// Values that live until the process ends need not be freed one node at a
// time: once the program's entry point has said the process exits after the
// run, what is handed to release_at_exit is kept, untouched, and the kernel
// takes the memory back at exit. A large run frees millions of small nodes
// (paths, names, diagnostics), which costs a noticeable part of its time.
// Anywhere else (tests, an embedder calling the run in a loop) the value is
// destroyed at once, as if it had gone out of scope.
#pragma once
#include <memory>
#include <type_traits>
#include <utility>

namespace brevant::support {

namespace detail {

struct KeptValue {
  virtual ~KeptValue() = default;
};

template <class T>
struct KeptValueOf final : KeptValue {
  explicit KeptValueOf(T&& kept) : value(std::move(kept)) {}
  T value;
};

bool release_allowed();
// Stores `kept` where it stays reachable until the process ends.
void keep_until_exit(std::unique_ptr<KeptValue> kept);

}  // namespace detail

// Called by the program's entry point only: from here on the process ends
// when the run returns.
void allow_release_at_exit();

// Takes `value` off the caller's hands: kept until exit where that is allowed,
// destroyed now otherwise.
template <class T>
void release_at_exit(T&& value) {
  static_assert(!std::is_lvalue_reference_v<T>, "release_at_exit takes what it is given: pass it with std::move");
  if (!detail::release_allowed()) {
    [[maybe_unused]] std::remove_cvref_t<T> destroyed_here(std::move(value));
    return;
  }
  detail::keep_until_exit(std::make_unique<detail::KeptValueOf<std::remove_cvref_t<T>>>(std::move(value)));
}

}  // namespace brevant::support
