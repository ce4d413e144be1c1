// Writing the rewritten files: every way a write can fail before the renames
// leaves every target byte for byte as it was and no temporary file behind.
#include "fix/fix_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace brevant::fix {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool set_immutable(const fs::path& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

class WriteRewritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::canonical(fs::temp_directory_path()) / ("brevant_fix_write_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!immutable_.empty()) set_immutable(immutable_, false);
    if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
    fs::remove_all(dir_);
  }

  // A file with `old_text` on disk and `new_text` planned for it.
  fs::path add(const std::string& name, const std::string& old_text, const std::string& new_text) {
    fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << old_text;
    rewrites_[path] = Rewrite{old_text, new_text, {}};
    return path;
  }

  // Every file below the directory with its bytes; temporary files show up by name.
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (entry.is_regular_file()) out[fs::relative(entry.path(), dir_).string()] = read(entry.path());
    }
    return out;
  }

  fs::path dir_, mounted_, immutable_;
  Rewrites rewrites_;
};

// A fix run by root must not hand a user's files to root.
TEST_F(WriteRewritesTest, AReplacedFileKeepsItsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give files away";
  fs::path a = add("a.py", "def f(a=1): pass\n", "def f(a): pass\n");
  ASSERT_EQ(::chown(a.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(a.c_str(), 02640), 0);
  ASSERT_TRUE(write_rewrites(rewrites_));
  struct stat after {};
  ASSERT_EQ(::stat(a.c_str(), &after), 0);
  EXPECT_EQ(read(a), "def f(a): pass\n");
  EXPECT_EQ(after.st_uid, 65534u);
  EXPECT_EQ(after.st_gid, 65534u);
  EXPECT_EQ(after.st_mode & 07777, 02640u);
}

TEST_F(WriteRewritesTest, AFullDiskPartWayChangesNoTarget) {
  fs::path small = dir_ / "small";
  fs::create_directories(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  mounted_ = small;
  add("a.py", "def f(a=1): pass\n", "def f(a): pass\n");
  add("small/b1.py", "def g(b=2): pass\n", "def g(b): pass\n");
  fs::path big = add("small/b2.py", "x = 1\n", std::string(200 * 1024, '#') + "\n");
  auto before = tree();

  auto written = write_rewrites(rewrites_);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with(
      fmt::format("could not write temporary fix for {}: No space left on device", big.string())))
      << written.error();
  EXPECT_EQ(tree(), before);
}

TEST_F(WriteRewritesTest, ADirectoryThatRefusesNewFilesChangesNoTarget) {
  add("a.py", "def f(a=1): pass\n", "def f(a): pass\n");
  fs::path locked = add("locked/c.py", "def g(b=2): pass\n", "def g(b): pass\n");
  if (!set_immutable(dir_ / "locked", true)) GTEST_SKIP() << "cannot make a directory immutable here";
  immutable_ = dir_ / "locked";
  auto before = tree();

  auto written = write_rewrites(rewrites_);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with(
      fmt::format("could not create temporary file beside {}: Operation not permitted", locked.string())))
      << written.error();
  EXPECT_EQ(tree(), before);
}

TEST_F(WriteRewritesTest, AFileChangedOrRemovedSinceTheCheckIsNotWritten) {
  add("a.py", "def f(a=1): pass\n", "def f(a): pass\n");
  fs::path b = add("b.py", "def g(b=2): pass\n", "def g(b): pass\n");
  std::ofstream(b, std::ios::binary) << "def g(b=3): pass\n";
  auto before = tree();
  auto written = write_rewrites(rewrites_);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), fmt::format("could not fix {}: the file changed after it was checked", b.string()));
  EXPECT_EQ(tree(), before);

  fs::remove(b);
  before = tree();
  written = write_rewrites(rewrites_);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(),
            fmt::format("could not inspect {} before fixing: No such file or directory", b.string()));
  EXPECT_EQ(tree(), before);
}

// Targets are inspected side by side before any temporary file is created;
// the failure reported is still the one a file-by-file run meets first.
TEST_F(WriteRewritesTest, TheFirstFailureInPathOrderIsReportedWhicheverStepItIs) {
  fs::path a = add("a/a.py", "def f(a=1): pass\n", "def f(a): pass\n");
  fs::path b = add("b/b.py", "def g(b=2): pass\n", "def g(b): pass\n");
  if (!set_immutable(dir_ / "b", true)) GTEST_SKIP() << "cannot make a directory immutable here";
  immutable_ = dir_ / "b";
  // a.py changed: its inspection fails before b's directory refuses the temporary file.
  std::ofstream(a, std::ios::binary) << "def f(a=3): pass\n";
  auto before = tree();
  auto written = write_rewrites(rewrites_);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), fmt::format("could not fix {}: the file changed after it was checked", a.string()));
  EXPECT_EQ(tree(), before);

  // a.py as checked, c.py changed: b's directory fails first.
  std::ofstream(a, std::ios::binary) << "def f(a=1): pass\n";
  fs::path c = add("c.py", "def h(c=3): pass\n", "def h(c): pass\n");
  std::ofstream(c, std::ios::binary) << "def h(c=4): pass\n";
  before = tree();
  written = write_rewrites(rewrites_);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with(
      fmt::format("could not create temporary file beside {}: Operation not permitted", b.string())))
      << written.error();
  EXPECT_EQ(tree(), before);
}

TEST_F(WriteRewritesTest, AFailedRenameKeepsEarlierReplacementsAndRemovesLaterTemporaries) {
  add("a.py", "def f(a=1): pass\n", "def f(a): pass\n");
  fs::path b = dir_ / "b";  // a directory where a file was checked: only its rename fails
  fs::create_directories(b / "inner");
  rewrites_[b] = Rewrite{"", "x\n", {}};
  add("c.py", "def h(c=3): pass\n", "def h(c): pass\n");

  auto written = write_rewrites(rewrites_);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with(fmt::format("could not atomically replace {}: ", b.string())))
      << written.error();
  EXPECT_EQ(tree(), (std::map<std::string, std::string>{{"a.py", "def f(a): pass\n"},
                                                        {"c.py", "def h(c=3): pass\n"}}));
}

}  // namespace
}  // namespace brevant::fix
