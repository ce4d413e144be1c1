// Component-wise path order: not a string sort, not std::filesystem::path comparison.
#include "support/path_order.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/interned_path.h"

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
      {"a/b.py", "a.py", so::less},  // "a" < "a.py" decides; a string sort says otherwise
      {"a-b/c.py", "a/c.py", so::greater},
      {"./a.py", "a.py", so::less},  // a leading "." counts and sorts before names
      {"/x", "./x", so::less},       // root before "."
      {"./x", "../x", so::less},
      {"../x", "x", so::less},
      {"a//b", "a/b", so::equal},   // repeated separators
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

// Stored paths, compared by pointer when they are one and through their
// plainly-written flags otherwise, must order as the component walk does.
TEST(InternedPath, OrdersAsTheComponentWalk) {
  const char* paths[] = {"/r/a.py", "/r/a/b.py",   "/r/a.b/c.py", "/r/ab.py",  "/r/a//b.py", "/r/./a.py",   "/r/a/",
                         "/r/a",    "/r/../a.py",  "r/a.py",      "./r/a.py",  "/r/-x.py",   "/r/..x/a.py", "/",
                         "",        "/r/a/./b.py", "/r//a.py",    "/r/a/b.py/"};
  for (const char* a : paths) {
    for (const char* b : paths) {
      EXPECT_EQ(compare_paths(InternedPath(a), InternedPath(b)), compare_path_components(a, b)) << a << " vs " << b;
    }
  }
}

// The shortcut for plainly written paths must answer as the component walk,
// including separators against bytes below '/' ('-', '.', ' ', '\0') and
// above it, roots against relative paths, and one path a prefix of another.
TEST(ComparePaths, ShortcutAgreesWithTheComponentWalk) {
  std::mt19937 random(20261216);
  const std::string alphabet("ab-. !/\xff\0Z", 11);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  // Half the paths from names joined plainly, half from any bytes at all.
  auto make_path = [&] {
    std::string out;
    if (pick(2) == 0) {
      if (pick(3) == 0) out += '/';
      const size_t parts = pick(4);
      for (size_t i = 0; i < parts; ++i) {
        if (i > 0) out += '/';
        const size_t length = 1 + pick(3);
        for (size_t j = 0; j < length; ++j) out += alphabet[pick(alphabet.size())];
      }
    } else {
      const size_t length = pick(8);
      for (size_t j = 0; j < length; ++j) out += alphabet[pick(alphabet.size())];
    }
    return out;
  };
  std::vector<std::string> paths;
  for (int i = 0; i < 400; ++i) paths.push_back(make_path());
  for (const std::string& a : paths) {
    for (const std::string& b : paths) {
      ASSERT_EQ(compare_paths(std::string_view(a), std::string_view(b)), compare_path_components(a, b))
          << testing::PrintToString(a) << " vs " << testing::PrintToString(b);
    }
  }
}

// The list sort answers as a stable sort with compare_paths, ties (other
// spellings of one path) kept in list order.
TEST(ComparePaths, ListSortAgreesWithAStableSortByComparePaths) {
  std::vector<std::filesystem::path> files = {
      "pkg/z.py", "pkg.py",   "./pkg.py",  "pkg//z.py", "/a/b.py", "pkg/a/b.py", "pkg/./z.py", "Pkg/x.py",
      "pkg.py",   "/a//b.py", "pkg/z.py/", "a-b/c.py",  "a/b.py",  "a b.py",     "../up.py",   "pkg/../pkg.py"};
  std::vector<std::filesystem::path> expected = files;
  std::stable_sort(expected.begin(), expected.end(), PathLess{});
  std::vector<std::filesystem::path> sorted;
  for (uint32_t i : stable_path_order(files)) sorted.push_back(files[i]);
  EXPECT_EQ(sorted, expected);
}

// The spelling is a hash key standing for the path: equal exactly when the
// paths compare equal, and a plainly written path keeps its own.
TEST(ComponentSpelling, EqualExactlyWhenThePathsCompareEqual) {
  const std::vector<std::string> paths = {"",       ".",     "./",    "/",     "//",    "/.",    "a",    "a/",
                                          "a//b",   "a/b",   "a/./b", "./a/b", "/a/b",  "//a/b", "a/..", "../a",
                                          "./../a", "a/b/.", ".a",    "..a",   "a/.b/", "/./a",  "./.",  "x/.//y"};
  for (const std::string& a : paths) {
    if (plainly_written(a)) {
      EXPECT_EQ(component_spelling(a), a) << a;
    }
    for (const std::string& b : paths) {
      EXPECT_EQ(component_spelling(a) == component_spelling(b), compare_paths(std::string_view(a), b) == 0)
          << testing::PrintToString(a) << " vs " << testing::PrintToString(b);
    }
  }
}

// Differences inside, at the edge of and past each eight-byte word.
TEST(SharedPrefixLength, FindsTheFirstDifferingByte) {
  const std::string base = "/tmp/corpus/package/module_name.py";
  for (size_t at = 0; at < base.size(); ++at) {
    std::string other = base;
    other[at] = static_cast<char>(other[at] ^ 0x80);
    EXPECT_EQ(shared_prefix_length(base, other), at);
    EXPECT_EQ(shared_prefix_length(base.substr(0, at), base), at);
  }
  EXPECT_EQ(shared_prefix_length(base, base), base.size());
  EXPECT_EQ(shared_prefix_length("", base), 0u);
}

}  // namespace
}  // namespace brevant::support
