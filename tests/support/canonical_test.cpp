// The remembered canonicalisation answers what std::filesystem::canonical answers,
// for every shape of path: relative ones, dot components, links to files and to
// directories, links that dangle or loop, missing components and files used as
// directories.
#include "support/canonical.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_tree.h"

namespace brevant::support {
namespace {

namespace fs = std::filesystem;

// Builds a small tree of files, a directory link, a file link, a dangling link and a two-link
// loop, and moves the process into its pkg directory so that relative paths resolve there. One
// test compares path, error and string form with the standard library for each listed path, twice
// over within one cache scope. The other runs without a scope and swaps a directory for a link
// between two calls. The working directory belongs to the whole process, so it is put back after
// each test.
class CanonicalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "pkg" / "sub");
    std::ofstream(dir_ / "pkg" / "mod.py") << "x = 1\n";
    std::ofstream(dir_ / "pkg" / "sub" / "deep.py") << "y = 2\n";
    // A link target is resolved from the link's own directory, so "pkg" means the one beside the
    // link, whatever the working directory is.
    fs::create_directory_symlink("pkg", dir_ / "linked_pkg");
    fs::create_symlink("mod.py", dir_ / "pkg" / "alias.py");
    fs::create_symlink("missing.py", dir_ / "pkg" / "dangling.py");
    fs::create_symlink("loop_b", dir_ / "loop_a");
    fs::create_symlink("loop_a", dir_ / "loop_b");
    // Must be read before the move below, or TearDown would return to the tree's own pkg.
    saved_cwd_ = fs::current_path();
    fs::current_path(dir_ / "pkg");
  }
  void TearDown() override { fs::current_path(saved_cwd_); }

  std::vector<fs::path> cases() const {
    return {"mod.py",
            "./mod.py",
            "sub/deep.py",
            "sub/../mod.py",
            "../linked_pkg/mod.py",
            "../linked_pkg/sub/deep.py",
            "../linked_pkg/../pkg/mod.py",
            "alias.py",
            "dangling.py",
            "missing.py",
            "nowhere/mod.py",
            "mod.py/inner.py",
            "sub/",
            "sub/.",
            "..",
            ".",
            "",
            dir_ / "linked_pkg" / "alias.py",
            dir_ / "loop_a",
            dir_ / "loop_a" / "x.py",
            "/",
            "//",
            dir_ / "pkg" / "sub" / "..",
            dir_ / "pkg" / "sub"};
  }

  brevant::testing::TempTree tree_;
  // Initialised from tree_, so tree_ has to stay declared above it.
  const fs::path dir_ = tree_.root();
  fs::path saved_cwd_;
};

TEST_F(CanonicalTest, AnswersAsTheStandardLibraryDoes) {
  CanonicalCacheScope scope;
  // Twice: the second round is answered from the remembered directories.
  for (int round = 0; round < 2; ++round) {
    for (const fs::path& path : cases()) {
      std::error_code expected_error, error;
      const fs::path expected = fs::canonical(path, expected_error);
      const fs::path got = support::canonical(path, error);
      EXPECT_EQ(got, expected) << path << " in round " << round;
      EXPECT_EQ(bool(error), bool(expected_error)) << path << ": " << error.message();
      if (error && expected_error) {
        EXPECT_EQ(error.value(), expected_error.value()) << path;
      }
      std::error_code string_error;
      // On failure fs::canonical returns an empty path, so the string form must then be empty too.
      EXPECT_EQ(support::canonical_string(path, string_error), expected.native()) << path << " in round " << round;
      EXPECT_EQ(string_error, error) << path;
    }
  }
}

TEST_F(CanonicalTest, WithoutAScopeNothingIsRemembered) {
  std::error_code error;
  EXPECT_EQ(support::canonical("sub/deep.py", error), fs::canonical(dir_ / "pkg" / "sub" / "deep.py"));
  // A directory replaced by a link to another is seen at once.
  fs::rename(dir_ / "pkg" / "sub", dir_ / "pkg" / "moved");
  fs::create_directory_symlink("moved", dir_ / "pkg" / "sub");
  // The same spelling now has to end in moved/deep.py; an answer remembered from the first call
  // would still say sub/deep.py.
  EXPECT_EQ(support::canonical("sub/deep.py", error), fs::canonical(dir_ / "pkg" / "moved" / "deep.py"));
}

}  // namespace
}  // namespace brevant::support
