// Which names count as Python files, and which spelling survives de-duplication.
#include "cli/collect.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/child_process.h"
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

// The first failure of collecting `paths`, run as `user` in a child process
// when it is not this one (root searches every directory).
std::string collect_error_as(uid_t user, const std::vector<fs::path>& paths) {
  if (user == ::geteuid()) {
    auto files = collect_files(paths);
    return files ? "" : files.error();
  }
  return testing::text_from_child([&] {
    if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(3);
    auto files = collect_files(paths);
    return files ? std::string() : files.error();
  });
}

// A named path that is there but is neither a file nor a directory, or that
// cannot be looked at, says so; only what is not there "does not exist".
TEST(CollectFiles, SaysWhyANamedPathCannotBeChecked) {
  brevant::testing::TempTree tree;
  const fs::path& dir = tree.root();
  ASSERT_EQ(::mkfifo((dir / "fifo.py").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir / "zero.py");
  fs::create_symlink(dir / "nowhere.py", dir / "dangling.py");
  fs::create_symlink(dir / "loop.py", dir / "loop.py");
  std::ofstream(dir / "plain.py") << "";
  fs::create_directories(dir / "closed");
  std::ofstream(dir / "closed/m.py") << "";
  ASSERT_EQ(::chmod((dir / "closed").c_str(), 0), 0);
  // Someone other than root, who may search the tree but not `closed`.
  const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);

  const std::pair<fs::path, std::string> cases[] = {
      {dir / "fifo.py", "not a regular file: " + (dir / "fifo.py").string()},
      {dir / "zero.py", "not a regular file: " + (dir / "zero.py").string()},
      {dir / "closed/m.py", "permission denied: " + (dir / "closed/m.py").string()},
      {dir / "dangling.py", "path does not exist: " + (dir / "dangling.py").string()},
      {dir / "missing/m.py", "path does not exist: " + (dir / "missing/m.py").string()},
      {dir / "plain.py/m.py", "path does not exist: " + (dir / "plain.py/m.py").string()},
      {dir / "loop.py", "could not inspect " + (dir / "loop.py").string() + ": Too many levels of symbolic links"},
  };
  for (const auto& [path, message] : cases) EXPECT_EQ(collect_error_as(user, {dir / "plain.py", path}), message);
}

}  // namespace
}  // namespace brevant::cli
