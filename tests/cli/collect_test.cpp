// Which names count as Python files, and which spelling survives de-duplication.
#include "cli/collect.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/temp_tree.h"

namespace brevant::cli {
namespace {

namespace fs = std::filesystem;

TEST(IsPythonFile, ExtensionOfTheFinalNameExactly) {
  const std::pair<const char*, bool> cases[] = {
      {"a.py", true},       {"pkg/stubs.pyi", true}, {"x.PY", false},  {".py", false},
      {".hidden.py", true}, {"a.py.txt", false},     {"a.", false},    {"dir.py/", false},
      {"..py", true},       {"a.pyc", false},        {"notes", false}, {"pkg.py/..", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(is_python_file(path), expected) << path;
}

TEST(DedupPaths, KeepsTheFirstSpellingOfEachFile) {
  brevant::testing::TempTree tree;
  const fs::path& dir = tree.root();
  std::ofstream(dir / "a.py") << "";
  fs::create_symlink(dir / "a.py", dir / "link.py");
  std::vector<fs::path> paths = {dir / "." / "a.py", dir / "a.py",       dir / "link.py",
                                 dir / "missing.py", dir / "missing.py", dir / "sub" / ".." / "missing.py"};
  dedup_paths(paths);
  // A path that cannot be made canonical is its own key, spelled as given.
  EXPECT_EQ(paths, (std::vector<fs::path>{dir / "." / "a.py", dir / "missing.py", dir / "sub" / ".." / "missing.py"}));
}

}  // namespace
}  // namespace brevant::cli
