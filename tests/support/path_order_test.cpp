// Component-wise path order: not a string sort, not std::filesystem::path comparison.
#include "support/path_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brevant::support {
namespace {

TEST(ComparePaths, OrdersComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering expected;
  };
  using so = std::strong_ordering;
  const Case cases[] = {
      {"a/b.py", "a.py", so::less},   // "a" < "a.py" decides; a string sort says otherwise
      {"a-b/c.py", "a/c.py", so::greater},
      {"./a.py", "a.py", so::less},  // a leading "." counts and sorts before names
      {"/x", "./x", so::less},       // root before "."
      {"./x", "../x", so::less},
      {"../x", "x", so::less},
      {"a//b", "a/b", so::equal},  // repeated separators
      {"a/./b", "a/b", so::equal},  // inner "."
      {"a/b/", "a/b", so::equal},   // trailing separator
      {"a", "a/b", so::less},       // a list that begins another comes first
      {"B.py", "a.py", so::less},   // bytes, case-sensitive
      {"\xC3\xA9", "z", so::greater},
      {".", "./", so::equal},
      {"/./a", "/a", so::equal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_paths(std::string_view(c.a), std::string_view(c.b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(compare_paths(std::string_view(c.b), std::string_view(c.a)), 0 <=> c.expected) << c.b << " vs " << c.a;
  }
}

TEST(ComparePaths, SortsAFileList) {
  std::vector<std::filesystem::path> files = {"pkg/z.py", "pkg.py", "pkg/a/b.py", "./pkg.py", "Pkg/x.py"};
  std::stable_sort(files.begin(), files.end(), PathLess{});
  EXPECT_EQ(files, (std::vector<std::filesystem::path>{"./pkg.py", "Pkg/x.py", "pkg/a/b.py", "pkg/z.py", "pkg.py"}));
}

}  // namespace
}  // namespace brevant::support
