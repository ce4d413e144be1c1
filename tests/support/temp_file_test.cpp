// Temporary files: exclusive creation, complete writes, replacement of the
// target, and removal on every path that does not replace it.
#include "support/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "testing/temp_tree.h"

namespace brevant::support {
namespace {

namespace fs = std::filesystem;

// Checks temporary files against a real scratch directory: a file is created, or a second name
// linked, then renamed over a target or dropped, and the directory is compared with what should
// remain. read() gives the target's bytes and names() the directory's entries, so a leftover
// temporary name shows as an extra one. Assigning fail() to a result destroys the record it held,
// which lets a test check the cleanup before its scope ends. The interrupt tests fork, since the
// signal has to end a process, and the parent looks at the directory afterwards.
class TempFileTest : public ::testing::Test {
 protected:
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) out.push_back(entry.path().filename().string());
    // A directory iterator gives entries in no set order, so they are sorted to compare with a
    // fixed list. Names with a leading dot are listed too, which the temporary names need.
    std::sort(out.begin(), out.end());
    return out;
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  brevant::testing::TempTree tree_;
  // Initialised from tree_, so it has to stay declared after it.
  const fs::path dir_ = tree_.root();
};

TEST_F(TempFileTest, ReplacesTheTargetWithTheWrittenBytesAndMode) {
  fs::path target = dir_ / "a.py";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes it
  // before the target is used.
  std::ofstream(target) << "old";
  auto file = TempFile::create_in(dir_);
  ASSERT_TRUE(file) << file.error();
  std::string name = file->path().filename().string();
  // The six middle characters vary, so only the length is compared: 9 + 6 + 4 = 19.
  EXPECT_EQ(name.size(), std::string(".brevant-XXXXXX.tmp").size()) << name;
  EXPECT_TRUE(name.starts_with(".brevant-") && name.ends_with(".tmp")) << name;
  ASSERT_TRUE(file->write_all("new\n"));
  ASSERT_TRUE(file->sync());
  // The mode is set before the rename and travels with the file, so the target does not appear
  // with new bytes and a wrong mode.
  ASSERT_TRUE(file->set_permissions(0751));
  ASSERT_TRUE(file->rename_over(target));
  file = fail("released");  // destroying the record must not touch the replaced target
  EXPECT_EQ(read(target), "new\n");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits, which st_mode holds beside the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(names(), std::vector<std::string>{"a.py"});
  EXPECT_TRUE(sync_directory(dir_));
}

TEST_F(TempFileTest, DroppedBeforeTheRenameLeavesNothing) {
  {
    auto a = TempFile::create_in(dir_);
    auto b = TempFile::create_in(dir_);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->path(), b->path());
    ASSERT_TRUE(a->write_all("x"));
    EXPECT_EQ(names().size(), 2u);
    // The moved-from record in a is still destroyed at the end of the block, so both destructors
    // run for one file and must cope with that.
    TempFile moved = std::move(*a);  // ownership moves with the record
    EXPECT_EQ(names().size(), 2u);
  }
  EXPECT_TRUE(names().empty());
}

// A kept original is a second name for the very file: dropping it removes
// that name alone, and renaming it back restores the file it was taken from.
TEST_F(TempFileTest, AKeptOriginalIsASecondNameThatCanBePutBack) {
  fs::path target = dir_ / "a.py";
  std::ofstream(target) << "old";
  struct stat original {};
  ASSERT_EQ(::stat(target.c_str(), &original), 0);
  // Both rounds use the same target, so each has to end with "old" in place and a fresh inode
  // number in original.
  for (bool put_back : {false, true}) {
    SCOPED_TRACE(put_back ? "put back" : "dropped");
    auto kept = TempFile::link_beside(target);
    ASSERT_TRUE(kept) << kept.error();
    std::string name = kept->path().filename().string();
    EXPECT_EQ(name.size(), std::string(".brevant-XXXXXX.orig").size()) << name;
    EXPECT_TRUE(name.starts_with(".brevant-") && name.ends_with(".orig")) << name;
    auto replacement = TempFile::create_in(dir_);
    ASSERT_TRUE(replacement && replacement->write_all("new") && replacement->rename_over(target));
    if (put_back) {
      ASSERT_TRUE(kept->rename_over(target));
      struct stat now {};
      ASSERT_EQ(::stat(target.c_str(), &now), 0);
      // Equal inode numbers prove that the very file came back, not a copy with the same bytes.
      EXPECT_EQ(now.st_ino, original.st_ino);
    }
    kept = fail("released");
    EXPECT_EQ(read(target), put_back ? "old" : "new");
    EXPECT_EQ(names(), std::vector<std::string>{"a.py"});
    std::ofstream(target) << "old";
    // After the dropped round the target is the replacement's file, with another inode. Without
    // this second stat the next round would compare with a file that is gone.
    ASSERT_EQ(::stat(target.c_str(), &original), 0);
  }
  auto missing = TempFile::link_beside(dir_ / "missing.py");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();
}

TEST_F(TempFileTest, FailuresNameTheCause) {
  auto missing = TempFile::create_in(dir_ / "missing");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();

  auto file = TempFile::create_in(dir_);
  ASSERT_TRUE(file);
  // The rename fails because the target's directory is missing. The record must still own its file
  // afterwards, so that dropping it below empties the directory.
  auto renamed = file->rename_over(dir_ / "missing" / "a.py");
  ASSERT_FALSE(renamed);
  EXPECT_NE(renamed.error().find("No such file or directory"), std::string::npos) << renamed.error();
  file = fail("released");
  EXPECT_TRUE(names().empty());
  EXPECT_FALSE(sync_directory(dir_ / "missing"));
}

// An interrupt puts an original marked for it back over its target, whether
// the target was replaced yet or not, and leaves no second name.
TEST_F(TempFileTest, AnInterruptPutsBackAMarkedOriginal) {
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "not replaced yet");
    fs::path target = dir_ / "a.py";
    std::ofstream(target) << "old";
    struct stat original {};
    ASSERT_EQ(::stat(target.c_str(), &original), 0);
    pid_t child = ::fork();
    if (child == 0) {
      auto kept = TempFile::link_beside(target);
      auto replacement = TempFile::create_in(dir_);
      // The child leaves through _exit, because a failed assertion would return into the test
      // runner inside the child. The codes tell the parent how far it got: 3 for setup, 4 for the
      // rename, 5 if the signal did not end the process.
      if (!kept || !replacement || !replacement->write_all("new")) ::_exit(3);
      // Marked before the rename, so there is no moment when the target is replaced and the
      // original not yet marked.
      kept->put_back_on_interrupt(target);
      if (replaced && !replacement->rename_over(target)) ::_exit(4);
      ::raise(SIGINT);
      ::_exit(5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must die of the signal, not exit normally, so that whoever started it can see the
    // interruption.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(read(target), "old");
    struct stat now {};
    ASSERT_EQ(::stat(target.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, original.st_ino);
    // A single name means that both the kept original's name and the replacement's pending file
    // are gone.
    EXPECT_EQ(names(), std::vector<std::string>{"a.py"});
  }
}

TEST_F(TempFileTest, AnInterruptRemovesPendingFiles) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    pid_t child = ::fork();
    if (child == 0) {
      auto a = TempFile::create_in(dir_);
      auto b = TempFile::create_in(dir_);
      if (!a || !b || !a->write_all("x")) ::_exit(3);
      // This file has already been renamed to its final name, so the interrupt must leave it alone
      // while it removes a and b.
      auto done = TempFile::create_in(dir_);
      if (!done || !done->rename_over(dir_ / "done.py")) ::_exit(4);
      ::raise(signal_number);
      ::_exit(5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(names(), std::vector<std::string>{"done.py"});
    // Clears the directory so that the round for the second signal starts empty.
    fs::remove(dir_ / "done.py");
  }
}

}  // namespace
}  // namespace brevant::support
