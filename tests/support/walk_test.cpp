// The ignore-aware walk: which ignore files count where, hidden names, links and errors.
#include "support/walk.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/run_command.h"
#include "testing/temp_tree.h"

namespace brevant::support {
namespace {

namespace fs = std::filesystem;

// A scratch directory that also pins the global git ignore to a file of our own.
class WalkTest : public ::testing::Test {
 protected:
  // Saves both variables before pointing them into the scratch tree, so the ignore settings of
  // whoever runs the tests cannot change a result. Only home is created here; a test that needs a
  // file under xdg writes it itself.
  void SetUp() override {
    for (const char* var : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* v = std::getenv(var);
      // An unset variable is kept as nullopt, apart from one set to an empty text, so that
      // TearDown() can unset it again. The value is copied because a later setenv may invalidate
      // the pointer from getenv.
      saved_.emplace_back(var, v ? std::optional<std::string>(v) : std::nullopt);
    }
    fs::create_directories(dir_ / "home");
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "xdg").c_str(), 1);
  }
  // The environment belongs to the whole process, so later tests would otherwise inherit paths
  // into a deleted tree.
  void TearDown() override {
    for (auto& [var, value] : saved_) {
      if (value) {
        ::setenv(var.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(var.c_str());
      }
    }
  }

  void write(const std::string& rel, const std::string& text = "") { tree_.write(rel, text); }
  // The path is quoted for the shell. A failed ASSERT in this helper returns from the helper
  // alone, and the calling test goes on.
  void git_init(const std::string& rel) {
    fs::create_directories(dir_ / rel);
    ASSERT_EQ(std::system(("git init -q '" + (dir_ / rel).string() + "'").c_str()), 0);
  }

  // The walk of `rel`, relative to the walked directory, sorted.
  std::vector<std::string> walk(const std::string& rel) {
    // ASSERT macros need a function that returns void, so a failed walk is recorded with EXPECT
    // and gives an empty list.
    auto result = walk_file_entries(dir_ / rel);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error());
    std::vector<std::string> out;
    if (!result) return out;
    // lexically_relative works on the text of the paths and resolves no links, so a link keeps the
    // name it was reported under.
    for (const WalkedFile& entry : *result) out.push_back(entry.path.lexically_relative(dir_ / rel).string());
    std::sort(out.begin(), out.end());
    return out;
  }

  brevant::testing::TempTree tree_;
  // Initialised from tree_, so it has to stay declared after it.
  const fs::path dir_ = tree_.root();
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

using Files = std::vector<std::string>;

TEST_F(WalkTest, SkipsHiddenNamesAndReportsEveryOtherFile) {
  write("t/a.py");
  write("t/.hidden.py");
  write("t/.venv/b.py");
  write("t/data.json");
  write("t/sub/c.pyi");
  // b.py has an ordinary name but lies in a hidden directory, so it is left out as well. Without a
  // name filter data.json is reported too.
  EXPECT_EQ(walk("t"), (Files{"a.py", "data.json", "sub/c.pyi"}));
}

TEST_F(WalkTest, DotIgnoreCountsEverywhereGitignoreOnlyInARepository) {
  write("plain/.ignore", "skip_me.py\n");
  write("plain/.gitignore", "kept.py\n");
  write("plain/skip_me.py");
  write("plain/kept.py");
  // There is no repository here, so the .gitignore line has no effect and kept.py stays. The
  // ignore files themselves are missing from the list because their names are hidden.
  EXPECT_EQ(walk("plain"), (Files{"kept.py"}));

  git_init("repo");
  write("repo/.gitignore", "gone.py\n");
  write("repo/gone.py");
  write("repo/here.py");
  EXPECT_EQ(walk("repo"), (Files{"here.py"}));
}

TEST_F(WalkTest, ParentIgnoreFilesApplyToAWalkedSubdirectory) {
  git_init("repo");
  // A pattern with a slash in the middle is anchored to the directory of its ignore file. It has
  // to be matched against pkg/gen_a.py, although the walk starts inside pkg.
  write("repo/.gitignore", "pkg/gen_*.py\n");
  write("repo/.ignore", "*.tmp.py\n");
  write("repo/pkg/gen_a.py");
  write("repo/pkg/x.tmp.py");
  write("repo/pkg/ok.py");
  EXPECT_EQ(walk("repo/pkg"), (Files{"ok.py"}));
}

TEST_F(WalkTest, GitignoreAboveTheRepositoryRootDoesNotCount) {
  // This file lies one level above the repository, so the search for .gitignore files has to stop
  // at the repository's root.
  write(".gitignore", "*.py\n");
  git_init("repo");
  write("repo/a.py");
  EXPECT_EQ(walk("repo"), (Files{"a.py"}));
}

TEST_F(WalkTest, DeeperFilesAndDotIgnoreOverride) {
  git_init("repo");
  write("repo/.gitignore", "*.py\n");
  write("repo/sub/.gitignore", "!keep.py\n");
  write("repo/sub/keep.py");
  write("repo/sub/drop.py");
  write("repo/top.py");
  write("repo/.ignore", "!top.py\n");
  // keep.py returns because the .gitignore in sub is deeper than the one that excludes it. top.py
  // returns because .ignore outranks the .gitignore beside it. Nothing re-includes drop.py.
  EXPECT_EQ(walk("repo"), (Files{"sub/keep.py", "top.py"}));
}

TEST_F(WalkTest, ExcludeFileAndGlobalIgnore) {
  git_init("repo");
  write("repo/.git/info/exclude", "excluded.py\n");
  // With XDG_CONFIG_HOME pointing at xdg, this is where git looks for its global ignore file by
  // default.
  write("xdg/git/ignore", "global.py\n");
  write("repo/excluded.py");
  write("repo/global.py");
  write("repo/ok.py");
  EXPECT_EQ(walk("repo"), (Files{"ok.py"}));

  // core.excludesFile in ~/.gitconfig replaces the XDG file.
  write("home/.gitconfig", "[core]\n\texcludesFile = \"~/my ignore\" ; note\n");
  // The configured value has to be unquoted with its space kept, its "~" expanded to the pinned
  // HOME, and the "; note" after it dropped as a comment.
  write("home/my ignore", "ok.py\n");
  // ok.py is now ignored, and global.py is back because the XDG file no longer counts. excluded.py
  // stays out through the repository's own exclude file.
  EXPECT_EQ(walk("repo"), (Files{"global.py"}));
}

TEST_F(WalkTest, GlobalIgnoreNeedsARepository) {
  write("xdg/git/ignore", "global.py\n");
  write("plain/global.py");
  EXPECT_EQ(walk("plain"), (Files{"global.py"}));
}

TEST_F(WalkTest, DirectoryOnlyPatternsAndIgnoredDirectoriesAreNotEntered) {
  git_init("repo");
  write("repo/.gitignore", "build/\nout\n!out/keep.py\n");
  write("repo/build/a.py");
  write("repo/src/build/b.py");
  write("repo/out/keep.py");  // its directory is excluded, so it cannot be re-included
  write("repo/build.py");
  // The trailing slash limits "build/" to directories, at any depth, so src/build is skipped like
  // build, while the file build.py stays.
  EXPECT_EQ(walk("repo"), (Files{"build.py"}));
}

TEST_F(WalkTest, SymlinkedDirectoriesAreNotEnteredButLinksAreReported) {
  write("target/inside.py");
  write("t/real.py");
  fs::create_directory_symlink(dir_ / "target", dir_ / "t" / "linked_dir");
  fs::create_symlink(dir_ / "t" / "real.py", dir_ / "t" / "linked.py");
  // The link to a directory is listed as one entry under its own name, and inside.py behind it
  // does not appear.
  EXPECT_EQ(walk("t"), (Files{"linked.py", "linked_dir", "real.py"}));
}

// The entries' canonical paths come from the walk itself, through a linked root
// too; the name filter keeps only what it accepts, links included.
TEST_F(WalkTest, EntriesCarryTheirCanonicalPathAndTheFilterChoosesNames) {
  write("real/a.py");
  write("real/sub/b.py");
  write("real/sub/notes.txt");
  fs::create_directory_symlink(dir_ / "real" / "sub", dir_ / "real" / "linked");
  fs::create_symlink(dir_ / "real" / "a.py", dir_ / "real" / "alias.py");
  fs::create_directory_symlink(dir_ / "real", dir_ / "via");
  // The filter applies to reported names, not to the directories entered: sub does not end in
  // ".py", yet sub/b.py is found. The link named linked is dropped by its name.
  auto entries = walk_file_entries(dir_ / "via", [](std::string_view name) { return name.ends_with(".py"); });
  ASSERT_TRUE(entries.has_value()) << entries.error();
  std::vector<std::string> names;
  for (const WalkedFile& entry : *entries) {
    names.push_back(entry.path.lexically_relative(dir_ / "via").string());
    // is_symlink looks at the entry itself, so alias.py counts as not regular although it points
    // to a regular file.
    EXPECT_EQ(entry.regular, !fs::is_symlink(entry.path)) << entry.path;
    if (entry.regular) {
      // Reached through via, sub/b.py keeps via in its path, while its canonical path must lead
      // through real.
      EXPECT_EQ(fs::path(entry.canonical), fs::canonical(entry.path)) << entry.path;
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Files{"a.py", "alias.py", "sub/b.py"}));
}

TEST_F(WalkTest, AgreesWithGitOnAFixtureRepository) {
  if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "git not installed";
  git_init("repo");
  // "/dist/" is anchored, so src/dist/y.py stays. A single "*" does not cross a slash, so
  // lib/deep/m.gen.py stays too. "**" also matches no directory at all, so docs/draft_2.md is
  // ignored like the deeper draft.
  write("repo/.gitignore", "*.log\n/dist/\n**/cache/**\n!important.log\nlib/*.gen.py\ndocs/**/draft_*\n");
  write("repo/.git/info/exclude", "local_*\n");
  // These lines count from pkg down: b.log is taken back, "/only_here.py" leaves
  // pkg/deeper/only_here.py alone, and "sub/" does not cover subx.
  write("repo/pkg/.gitignore", "!*.log\n/only_here.py\nsub/\n");
  for (const char* f : {"a.py", "a.log", "important.log", "dist/x.py", "src/dist/y.py", "cache/c.py", "x/cache/d/e.py",
                        "lib/m.gen.py", "lib/deep/m.gen.py", "docs/a/b/draft_1.md", "docs/draft_2.md", "local_z.py",
                        "pkg/b.log", "pkg/only_here.py", "pkg/deeper/only_here.py", "pkg/sub/f.py", "pkg/subx/g.py"})
    write(std::string("repo/") + f);
  // Nothing has been added to the repository, so listing untracked files gives every file that is
  // not ignored. Setting excludesFile to /dev/null keeps a global ignore file out of git's answer.
  std::string out = brevant::testing::run_command("git -C '" + (dir_ / "repo").string() +
                                                  "' -c core.excludesFile=/dev/null ls-files -o --exclude-standard");
  Files expected;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Git lists dot files such as pkg/.gitignore, which the walk skips. They are dropped when the
    // line starts with a dot or has one after a slash.
    bool hidden = line.starts_with('.') || line.find("/.") != std::string::npos;
    if (!hidden) expected.push_back(line);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(walk("repo"), expected);
}

// With two, the error names the first in walk order, whichever is listed first.
TEST_F(WalkTest, AnUnlistableDirectoryIsAnError) {
  write("t/locked/a.py");
  write("t/z_locked/b.py");
  write("t/locked_not/c.py");
  // The child may run as another user, who needs read and search rights on each directory down to
  // t. Otherwise the walk would fail before it reached locked.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  fs::permissions(dir_ / "t", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir_ / "t" / "locked", fs::perms::none);
  fs::permissions(dir_ / "t" / "z_locked", fs::perms::none);
  // Root lists every directory, so the walk runs as an unprivileged user there.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Giving up root cannot be undone, so it happens in a child and the test process keeps its
  // rights.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    // The group is changed first, because after setuid the process would no longer have the right
    // to change it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    auto result = walk_file_entries(dir_ / "t");
    // The child has its own copy of memory, so the outcome travels back as text through the pipe.
    std::string text = result ? std::string("ok") : result.error();
    if (::write(fds[1], text.data(), text.size()) < 0) ::_exit(4);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[512];
  // read() returns 0 only once every write end is closed. The parent therefore closes its own copy
  // first, or the loop would wait forever.
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Rights are given back before the assertions, which may return early, so that the tree can be
  // removed.
  fs::permissions(dir_ / "t" / "locked", fs::perms::owner_all);
  fs::permissions(dir_ / "t" / "z_locked", fs::perms::owner_all);
  // Exit code 3 means that the child could not change its user, 4 that it could not write its
  // answer.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_EQ(text, (dir_ / "t" / "locked").string() + ": Permission denied");
}

}  // namespace
}  // namespace brevant::support
