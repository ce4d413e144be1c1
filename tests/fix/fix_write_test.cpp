// Writing the rewritten files: every way a write can fail, before the renames
// or part way through them, leaves every target byte for byte as it was and
// no temporary file or kept original behind.
#include "fix/apply/fix_write.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/child_process.h"
#include "testing/temp_tree.h"

namespace brevant::fix::fix_write_test {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Sets or clears inode flags (chattr +i, +a) on a file or directory.
bool set_flags(const fs::path& path, int which, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | which : flags & ~which;
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

constexpr uid_t kNobody = 65534;

struct stat status_of(const fs::path& path) {
  struct stat out {};
  EXPECT_EQ(::lstat(path.c_str(), &out), 0) << path;
  return out;
}

class WriteRewritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.emplace();
    dir_ = tree_->root();
  }
  void TearDown() override {
    for (const fs::path& path : flagged_) set_flags(path, FS_IMMUTABLE_FL | FS_APPEND_FL, false);
    if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
    mounted_.clear();
    tree_.reset();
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

  // A fresh directory and no files, for the next case of a table.
  void reset() {
    TearDown();
    flagged_.clear();
    rewrites_.clear();
    SetUp();
  }

  // Runs the fix as `user` (and their group) in a child process and returns
  // its error message, empty when it succeeded.
  std::string fix_as(uid_t user, const std::function<void(const fs::path&)>& before_replacing) {
    return brevant::testing::text_from_child([&] {
      if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(3);
      auto written = write_rewrites(rewrites_, before_replacing);
      return written ? std::string() : written.error();
    });
  }

  // Sets `which` on `path` until the test ends.
  bool flag(const fs::path& path, int which) {
    if (!set_flags(path, which, true)) return false;
    flagged_.push_back(path);
    return true;
  }

  std::optional<brevant::testing::TempTree> tree_;
  fs::path dir_, mounted_;
  std::vector<fs::path> flagged_;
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
  if (!flag(dir_ / "locked", FS_IMMUTABLE_FL)) GTEST_SKIP() << "cannot make a directory immutable here";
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
  EXPECT_EQ(written.error(), fmt::format("could not inspect {} before fixing: No such file or directory", b.string()));
  EXPECT_EQ(tree(), before);
}

// Targets are inspected side by side before any temporary file is created;
// the failure reported is still the one a file-by-file run meets first.
TEST_F(WriteRewritesTest, TheFirstFailureInPathOrderIsReportedWhicheverStepItIs) {
  fs::path a = add("a/a.py", "def f(a=1): pass\n", "def f(a): pass\n");
  fs::path b = add("b/b.py", "def g(b=2): pass\n", "def g(b): pass\n");
  if (!flag(dir_ / "b", FS_IMMUTABLE_FL)) GTEST_SKIP() << "cannot make a directory immutable here";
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

// What is known to refuse a replacement is found before the first target is
// replaced: here the last target in path order, after two that would be.
TEST_F(WriteRewritesTest, ATargetThatWouldRefuseItsReplacementIsFoundBeforeAnyIsReplaced) {
  struct Case {
    const char* what;
    std::function<bool(const fs::path&)> refuse;  // false: not possible here
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a directory where a file was checked",
       [](const fs::path& c) { return fs::remove(c) && fs::create_directories(c / "inner"); }, "Is a directory"},
      {"an immutable file", [this](const fs::path& c) { return flag(c, FS_IMMUTABLE_FL); },
       "the file is marked immutable"},
      {"an append-only file", [this](const fs::path& c) { return flag(c, FS_APPEND_FL); },
       "the file is marked append-only"},
      {"an append-only directory", [this](const fs::path& c) { return flag(c.parent_path(), FS_APPEND_FL); },
       "its directory is marked append-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    add("a.py", "def f(a=1): pass\n", "def f(a): pass\n");
    add("y/b.py", "def g(b=2): pass\n", "def g(b): pass\n");
    fs::path target = add("z/c.py", "def h(c=3): pass\n", "def h(c): pass\n");
    if (!c.refuse(target)) {
      std::cout << "skipped, cannot set up " << c.what << " here\n";
      continue;
    }
    auto before = tree();
    auto written = write_rewrites(rewrites_);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), fmt::format("could not atomically replace {}: {}", target.string(), c.reason));
    EXPECT_EQ(tree(), before);
  }
}

// A replacement that fails part way puts back the targets already replaced:
// the very files, with their inodes, bytes and modes.
TEST_F(WriteRewritesTest, AReplacementFailingPartWayPutsBackTheTargetsReplacedBeforeIt) {
  struct Case {
    const char* what;
    std::function<bool(const fs::path&)> refuse;
    const char* reason;
    // No name of an immutable file can be removed: the second name kept for
    // it stays, a link to the file still in place.
    bool keeps_second_name;
  };
  const std::vector<Case> cases = {
      {"replaced by a directory",
       [](const fs::path& c) { return fs::remove(c) && fs::create_directories(c / "inner"); }, "Is a directory", false},
      {"made immutable", [this](const fs::path& c) { return flag(c, FS_IMMUTABLE_FL); }, "Operation not permitted",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    fs::path a = add("a.py",
                     "\xEF\xBB\xBF"
                     "def f(a=1): pass\n",
                     "def f(a): pass\n");
    rewrites_[a].old_text = "def f(a=1): pass\n";
    fs::path b = add("y/b.py", "def g(b=2): pass\n", "def g(b): pass\n");
    ASSERT_EQ(::chmod(b.c_str(), 0751), 0);
    fs::path target = add("z/c.py", "def h(c=3): pass\n", "def h(c): pass\n");
    auto before = tree();
    struct stat a_before = status_of(a), b_before = status_of(b);

    bool refused = true;
    auto written = write_rewrites(rewrites_, [&](const fs::path& replacing) {
      if (replacing == target) refused = c.refuse(target);
    });
    if (!refused) {
      std::cout << "skipped, cannot make a file " << c.what << " here\n";
      continue;
    }
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with(fmt::format("could not atomically replace {}: {} (at {}/.brevant-",
                                                        target.string(), c.reason, target.parent_path().string())))
        << written.error();
    EXPECT_TRUE(written.error().ends_with(".tmp)")) << written.error();
    size_t second_names = 0;
    for (const auto& entry : fs::directory_iterator(target.parent_path())) {
      if (entry.path() == target) continue;
      ++second_names;
      EXPECT_EQ(status_of(entry.path()).st_ino, status_of(target).st_ino) << entry.path();
    }
    EXPECT_EQ(second_names, c.keeps_second_name ? 1u : 0u);
    auto after = tree();
    std::erase_if(after, [](const auto& entry) { return entry.first.starts_with("z/"); });
    std::erase_if(before, [](const auto& entry) { return entry.first.starts_with("z/"); });
    EXPECT_EQ(after, before);
    for (auto [path, was] : {std::pair{a, a_before}, std::pair{b, b_before}}) {
      struct stat now = status_of(path);
      EXPECT_EQ(now.st_ino, was.st_ino) << path;
      EXPECT_EQ(now.st_mode, was.st_mode) << path;
      EXPECT_EQ(now.st_nlink, 1u) << path;
    }
  }
}

// Whatever cannot be put back stays replaced, and its original stays beside
// it under a name the message gives.
TEST_F(WriteRewritesTest, AnOriginalThatCannotBePutBackIsLeftBesideItsTarget) {
  fs::path a = add("x/a.py", "def f(a=1): pass\n", "def f(a): pass\n");
  fs::path c = add("z/c.py", "def h(c=3): pass\n", "def h(c): pass\n");
  bool refused = true;
  auto written = write_rewrites(rewrites_, [&](const fs::path& replacing) {
    if (replacing == c) refused = flag(a.parent_path(), FS_IMMUTABLE_FL) && fs::remove(c) && fs::create_directories(c);
  });
  if (!refused) GTEST_SKIP() << "cannot make a directory immutable here";
  ASSERT_FALSE(written);
  std::string put_back =
      fmt::format("; could not put back {}: Operation not permitted (at {}/", a.string(), a.parent_path().string());
  size_t at = written.error().find(put_back);
  ASSERT_NE(at, std::string::npos) << written.error();
  EXPECT_TRUE(written.error().starts_with(fmt::format("could not atomically replace {}: Is a directory", c.string())));
  std::string kept = written.error().substr(at + put_back.size());
  ASSERT_TRUE(kept.ends_with(")"));
  kept.pop_back();
  EXPECT_EQ(kept.size(), std::string(".brevant-XXXXXX.orig").size()) << kept;
  EXPECT_TRUE(kept.starts_with(".brevant-") && kept.ends_with(".orig")) << kept;
  EXPECT_EQ(tree(),
            (std::map<std::string, std::string>{{"x/a.py", "def f(a): pass\n"}, {"x/" + kept, "def f(a=1): pass\n"}}));
}

// A user may replace a file of another user in a directory of their own but,
// under protected hard links, not link it: its original is kept as a copy,
// which puts back its bytes and mode (in a new file) and is dropped after a
// complete run.
TEST_F(WriteRewritesTest, AnOriginalThatCannotBeLinkedIsKeptAsACopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run the fix as another user";
  if (read("/proc/sys/fs/protected_hardlinks") != "1\n") GTEST_SKIP() << "hard links are not protected here";
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "a later replacement fails" : "every replacement succeeds");
    reset();
    fs::path a = add("shared/a.py", "def f(a=1): pass\n", "def f(a): pass\n");
    fs::path b = add("shared/b.py", "def g(b=2): pass\n", "def g(b): pass\n");
    ASSERT_EQ(::chmod(a.c_str(), 0644), 0);
    ASSERT_EQ(::chown(b.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(a.parent_path().c_str(), kNobody, kNobody), 0);
    auto before = tree();
    struct stat a_before = status_of(a);

    std::string error = fix_as(kNobody, [&](const fs::path& replacing) {
      if (fails && replacing == b) {
        fs::remove(b);
        fs::create_directories(b);
      }
    });
    if (fails) {
      EXPECT_TRUE(error.starts_with(fmt::format("could not atomically replace {}: Is a directory", b.string())))
          << error;
      auto after = tree();
      EXPECT_EQ(after["shared/a.py"], before["shared/a.py"]);
      EXPECT_EQ(after.size(), 1u);                      // no copy left, and b.py is a directory now
      EXPECT_NE(status_of(a).st_ino, a_before.st_ino);  // a copy, not a link, was put back
      EXPECT_EQ(status_of(a).st_mode & 07777, 0644u);
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(tree(), (std::map<std::string, std::string>{{"shared/a.py", "def f(a): pass\n"},
                                                            {"shared/b.py", "def g(b): pass\n"}}));
    }
  }
}

// In a sticky directory (as /tmp) only the owner of the file or of the
// directory may replace the file.
TEST_F(WriteRewritesTest, AnotherUsersFileInAStickyDirectoryIsFoundBeforeAnyIsReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run the fix as another user";
  fs::path a = add("mine/a.py", "def f(a=1): pass\n", "def f(a): pass\n");
  fs::path b = add("sticky/b.py", "def g(b=2): pass\n", "def g(b): pass\n");
  ASSERT_EQ(::chown(a.parent_path().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chown(a.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(b.parent_path().c_str(), 01777), 0);
  auto before = tree();
  EXPECT_EQ(fix_as(kNobody, nullptr),
            fmt::format("could not atomically replace {}: its directory is sticky, and neither it nor the file "
                        "belongs to this user",
                        b.string()));
  EXPECT_EQ(tree(), before);
}

TEST_F(WriteRewritesTest, ASuccessfulRunLeavesOnlyTheReplacedTargets) {
  fs::path a = add("a.py", "def f(a=1): pass\n", "def f(a): pass\n");
  add("y/b.py", "def g(b=2): pass\n", "def g(b): pass\n");
  struct stat a_before = status_of(a);
  ASSERT_TRUE(write_rewrites(rewrites_));
  EXPECT_EQ(tree(), (std::map<std::string, std::string>{{"a.py", "def f(a): pass\n"}, {"y/b.py", "def g(b): pass\n"}}));
  EXPECT_NE(status_of(a).st_ino, a_before.st_ino);  // replaced, not written over
}

// Each temporary file is closed once it is complete, so a run replaces more
// files than the process may hold open, and a failure after them all still
// puts every one back.
TEST_F(WriteRewritesTest, MoreFilesThanTheDescriptorLimitAreReplaced) {
  constexpr int kLimit = 64;
  constexpr int kFiles = 3 * kLimit;
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the last replacement fails" : "every replacement succeeds");
    reset();
    std::map<std::string, std::string> fixed;
    fs::path last;
    for (int i = 0; i < kFiles; ++i) {
      std::string name = fmt::format("d{}/m{:03}.py", i % 3, i);
      last = add(name, fmt::format("def f{}(a={}): pass\n", i, i), fmt::format("def f{}(a): pass\n", i));
      fixed[name] = fmt::format("def f{}(a): pass\n", i);
    }
    auto before = tree();
    std::string error = brevant::testing::text_from_child([&] {
      struct rlimit limit {
        kLimit, kLimit
      };
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(3);
      auto written = write_rewrites(rewrites_, [&](const fs::path& replacing) {
        if (fails && replacing == last) {
          fs::remove(last);
          fs::create_directories(last);
        }
      });
      return written ? std::string() : written.error();
    });
    if (fails) {
      EXPECT_TRUE(error.starts_with(fmt::format("could not atomically replace {}: Is a directory", last.string())))
          << error;
      before.erase(fs::relative(last, dir_).string());
      EXPECT_EQ(tree(), before);
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(tree(), fixed);
    }
  }
}

// An interrupt part way does what a failed replacement does.
TEST_F(WriteRewritesTest, AnInterruptPartWayPutsBackTheTargetsReplacedBeforeIt) {
  fs::path a = add("a.py", "def f(a=1): pass\n", "def f(a): pass\n");
  add("b.py", "def g(b=2): pass\n", "def g(b): pass\n");
  fs::path c = add("c.py", "def h(c=3): pass\n", "def h(c): pass\n");
  auto before = tree();
  struct stat a_before = status_of(a);
  pid_t child = ::fork();
  if (child == 0) {
    (void)write_rewrites(rewrites_, [&](const fs::path& replacing) {
      if (replacing == c) ::raise(SIGTERM);
    });
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(tree(), before);
  EXPECT_EQ(status_of(a).st_ino, a_before.st_ino);
}

}  // namespace
}  // namespace brevant::fix::fix_write_test
