// The headers of a file's diff.
#include "fix/apply/fix_diff.h"

#include <gtest/gtest.h>

namespace brevant::fix {
namespace {

TEST(FileDiff, HeadersShowThePathWithoutLeadingSeparators) {
  const std::string hunk = "@@ -1 +1 @@\n-a\n+b\n";
  EXPECT_EQ(file_diff("pkg/m.py", "a\n", "b\n"), "--- a/pkg/m.py\n+++ b/pkg/m.py\n" + hunk);
  EXPECT_EQ(file_diff("//srv/x.py", "a\n", "b\n"), "--- a/srv/x.py\n+++ b/srv/x.py\n" + hunk);
  EXPECT_EQ(file_diff("\\/\\x\\y.py", "a\n", "b\n"), "--- a/x\\y.py\n+++ b/x\\y.py\n" + hunk);
  // Leading "./" components go too; a "." that starts a name or sits deeper stays.
  EXPECT_EQ(file_diff("./m.py", "a\n", "b\n"), "--- a/m.py\n+++ b/m.py\n" + hunk);
  EXPECT_EQ(file_diff("././/pkg/./m.py", "a\n", "b\n"), "--- a/pkg/./m.py\n+++ b/pkg/./m.py\n" + hunk);
  EXPECT_EQ(file_diff("/./.\\m.py", "a\n", "b\n"), "--- a/m.py\n+++ b/m.py\n" + hunk);
  EXPECT_EQ(file_diff("./.m.py", "a\n", "b\n"), "--- a/.m.py\n+++ b/.m.py\n" + hunk);
  EXPECT_EQ(file_diff("./../m.py", "a\n", "b\n"), "--- a/../m.py\n+++ b/../m.py\n" + hunk);
  EXPECT_EQ(file_diff("m.py", "same\n", "same\n"), "");  // no hunk, no headers
}

}  // namespace
}  // namespace brevant::fix
