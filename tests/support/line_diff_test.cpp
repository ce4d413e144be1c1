// The line diff: minimal and valid edit scripts, and the exact unified format.
#include "support/line_diff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace brevant::support {
namespace {

// Length of a longest common subsequence, by the quadratic table.
size_t lcs_length(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = a.size(); i-- > 0;) {
    for (size_t j = b.size(); j-- > 0;) t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
  }
  return t[0][0];
}

TEST(DiffLines, RandomInputsGetValidMinimalScripts) {
  std::mt19937 random(12345);
  const std::vector<std::string_view> alphabet = {"a\n", "b\n", "c\n", "d\n"};
  for (int round = 0; round < 2000; ++round) {
    auto make = [&] {
      std::vector<std::string_view> lines(random() % 14);
      for (auto& line : lines) line = alphabet[random() % (round % 2 ? 2 : 4)];
      return lines;
    };
    std::vector<std::string_view> a = make(), b = make();
    LineChanges changes = diff_lines(a, b);
    ASSERT_EQ(changes.removed.size(), a.size());
    ASSERT_EQ(changes.added.size(), b.size());
    std::vector<std::string_view> kept_a, kept_b;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!changes.removed[i]) kept_a.push_back(a[i]);
    }
    for (size_t j = 0; j < b.size(); ++j) {
      if (!changes.added[j]) kept_b.push_back(b[j]);
    }
    ASSERT_EQ(kept_a, kept_b) << "round " << round;  // the unchanged lines pair up
    ASSERT_EQ(kept_a.size(), lcs_length(a, b)) << "round " << round;  // and no script is shorter
  }
}

TEST(SplitLines, OnlyLineFeedEndsALine) {
  EXPECT_EQ(split_lines("a\r\nb\rc\nd"), (std::vector<std::string_view>{"a\r\n", "b\rc\n", "d"}));
  EXPECT_TRUE(split_lines("").empty());
}

std::string numbered(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += std::to_string(i) + "\n";
  return text;
}

std::string replace_line(std::string text, const std::string& line, const std::string& with) {
  size_t at = text.find(line);
  return text.replace(at, line.size(), with);
}

struct HunkCase {
  const char* name;
  std::string old_text, new_text, expected;
};

TEST(UnifiedHunks, Format) {
  const std::string twenty = numbered(1, 20);
  const std::vector<HunkCase> cases = {
      {"equal texts have no hunk", twenty, twenty, ""},
      {"one change with three lines of context", twenty, replace_line(twenty, "\n10\n", "\nten\n"),
       "@@ -7,7 +7,7 @@\n 7\n 8\n 9\n-10\n+ten\n 11\n 12\n 13\n"},
      {"a change in the first line has less context", twenty, replace_line(twenty, "1\n", "one\n"),
       "@@ -1,4 +1,4 @@\n-1\n+one\n 2\n 3\n 4\n"},
      {"six unchanged lines between changes share a hunk", twenty,
       replace_line(replace_line(twenty, "\n3\n", "\nthree\n"), "\n10\n", "\nten\n"),
       "@@ -1,13 +1,13 @@\n 1\n 2\n-3\n+three\n 4\n 5\n 6\n 7\n 8\n 9\n-10\n+ten\n 11\n 12\n 13\n"},
      {"seven unchanged lines split the hunks", twenty,
       replace_line(replace_line(twenty, "\n3\n", "\nthree\n"), "\n11\n", "\neleven\n"),
       "@@ -1,6 +1,6 @@\n 1\n 2\n-3\n+three\n 4\n 5\n 6\n@@ -8,7 +8,7 @@\n 8\n 9\n 10\n-11\n+eleven\n 12\n 13\n 14\n"},
      {"removed lines come before added ones", "a\nb\nc\n", "a\nx\ny\nc\n",
       "@@ -1,3 +1,4 @@\n a\n-b\n+x\n+y\n c\n"},
      {"a pure deletion has an empty new range", "a\nb\n", "a\n", "@@ -1,2 +1 @@\n a\n-b\n"},
      {"a file that becomes empty", "x = 1\n", "", "@@ -1 +0,0 @@\n-x = 1\n"},
      {"an empty file that gains a line", "", "x\n", "@@ -0,0 +1 @@\n+x\n"},
      {"no newline at the end, last line changed", "a\nb", "a\nc",
       "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n\\ No newline at end of file\n"},
      {"no newline at the end, unchanged last line in the context", "a\nb\nc", "x\nb\nc",
       "@@ -1,3 +1,3 @@\n-a\n+x\n b\n c\n\\ No newline at end of file\n"},
      {"a final newline added", "a", "a\n", "@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+a\n"},
      {"line endings belong to the lines", "a\r\nb\r\n", "a\r\nc\r\n", "@@ -1,2 +1,2 @@\n a\r\n-b\r\n+c\r\n"},
  };
  for (const HunkCase& c : cases) EXPECT_EQ(unified_hunks(c.old_text, c.new_text), c.expected) << c.name;
}

TEST(UnifiedHunks, LargeFileWithScatteredEdits) {
  std::string old_text, new_text;
  for (int i = 0; i < 50000; ++i) {
    std::string line = "line " + std::to_string(i % 977) + "\n";  // many equal lines, as in real code
    old_text += line;
    new_text += i % 5000 == 17 ? "changed " + line : line;
  }
  std::string hunks = unified_hunks(old_text, new_text);
  size_t count = 0;
  for (size_t at = hunks.find("@@ -"); at != std::string::npos; at = hunks.find("@@ -", at + 1)) ++count;
  EXPECT_EQ(count, 10u);
}

}  // namespace
}  // namespace brevant::support
