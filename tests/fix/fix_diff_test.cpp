// The headers of a file's diff.
#include "fix/apply/fix_diff.h"

#include <gtest/gtest.h>

namespace brevant::fix::fix_diff_test {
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
  // A name that holds a space ends at a tab, as git writes it, so that patch reads it whole.
  EXPECT_EQ(file_diff("./with space.py", "a\n", "b\n"), "--- a/with space.py\t\n+++ b/with space.py\t\n" + hunk);
  EXPECT_EQ(file_diff("sub dir/m.py", "a\n", "b\n"), "--- a/sub dir/m.py\t\n+++ b/sub dir/m.py\t\n" + hunk);
  // A name that holds a control character is quoted as git quotes it, the prefix inside the quotes.
  EXPECT_EQ(file_diff("./t\tab.py", "a\n", "b\n"), "--- \"a/t\\tab.py\"\n+++ \"b/t\\tab.py\"\n" + hunk);
  EXPECT_EQ(file_diff("x\n\"\\ \x01\x7f\r.py", "a\n", "b\n"),
            "--- \"a/x\\n\\\"\\\\ \\001\\177\\r.py\"\n+++ \"b/x\\n\\\"\\\\ \\001\\177\\r.py\"\n" + hunk);
}

}  // namespace
}  // namespace brevant::fix::fix_diff_test
