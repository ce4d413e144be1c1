// What is released at exit is destroyed at once unless the process allowed
// it to be kept; kept values are never destroyed, not even when the process
// exits normally.
#include "support/exit_release.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brevant::support {
namespace {

struct CountsDestruction {
  explicit CountsDestruction(int* count) : count(count) {}
  CountsDestruction(CountsDestruction&& other) noexcept : count(other.count) { other.count = nullptr; }
  ~CountsDestruction() {
    if (count != nullptr) ++*count;
  }
  int* count;
};

struct AbortsWhenDestroyed {
  AbortsWhenDestroyed() = default;
  AbortsWhenDestroyed(AbortsWhenDestroyed&& other) noexcept : armed(other.armed) { other.armed = false; }
  ~AbortsWhenDestroyed() {
    if (armed) std::abort();
  }
  bool armed = true;
  std::vector<std::string> payload = std::vector<std::string>(1000, std::string(100, 'x'));
};

TEST(ReleaseAtExit, DestroysAtOnceWhenTheProcessDidNotAllowKeeping) {
  int destroyed = 0;
  CountsDestruction value(&destroyed);
  release_at_exit(std::move(value));
  EXPECT_EQ(destroyed, 1);
}

TEST(ReleaseAtExitDeathTest, KeptValuesOutliveANormalExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        allow_release_at_exit();
        release_at_exit(AbortsWhenDestroyed{});
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brevant::support
