#include "support/exit_release.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace brevant::support {

namespace {

std::atomic<bool> allowed{false};

struct KeptValues {
  std::mutex mutex;
  std::vector<std::unique_ptr<detail::KeptValue>> values;
};

// Never destroyed: what it holds stays reachable, and is not freed, until the
// process ends.
KeptValues& kept_values() {
  static KeptValues* const values = new KeptValues;
  return *values;
}

}  // namespace

void allow_release_at_exit() { allowed.store(true, std::memory_order_relaxed); }

namespace detail {

bool release_allowed() { return allowed.load(std::memory_order_relaxed); }

void keep_until_exit(std::unique_ptr<KeptValue> kept) {
  KeptValues& values = kept_values();
  std::lock_guard lock(values.mutex);
  values.values.push_back(std::move(kept));
}

}  // namespace detail

}  // namespace brevant::support
