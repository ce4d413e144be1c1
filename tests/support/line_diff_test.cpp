// The line diff: minimal and valid edit scripts, and the exact unified format.
#include "support/line_diff.h"

#include <algorithm>
#include <charconv>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brevant::support {
namespace {

// Length of a longest common subsequence, by the quadratic table.
size_t lcs_length(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = a.size(); i-- > 0;) {
    for (size_t j = b.size(); j-- > 0;)
      t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
  }
  return t[0][0];
}

// The length of a shortest edit script, by Myers' plain greedy search: the
// reference the bounded search must match on inputs where it is cheap.
size_t edit_distance(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  const ptrdiff_t n = static_cast<ptrdiff_t>(a.size()), m = static_cast<ptrdiff_t>(b.size());
  std::vector<ptrdiff_t> v(static_cast<size_t>(2 * (n + m) + 3));
  const ptrdiff_t offset = n + m + 1;
  for (ptrdiff_t d = 0;; ++d) {
    for (ptrdiff_t k = -d; k <= d; k += 2) {
      ptrdiff_t x =
          k == -d || (k != d && v[k - 1 + offset] < v[k + 1 + offset]) ? v[k + 1 + offset] : v[k - 1 + offset] + 1;
      ptrdiff_t y = x - k;
      while (x < n && y < m && a[x] == b[y]) ++x, ++y;
      v[k + offset] = x;
      if (x >= n && y >= m) return static_cast<size_t>(d);
    }
  }
}

// The lines a script leaves unchanged, on each side; they pair up exactly
// when the script is valid.
struct Kept {
  std::vector<std::string_view> old_side, new_side;
  size_t changed = 0;
};

Kept kept_lines(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b,
                const LineChanges& changes) {
  Kept kept;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!changes.removed[i]) kept.old_side.push_back(a[i]);
  }
  for (size_t j = 0; j < b.size(); ++j) {
    if (!changes.added[j]) kept.new_side.push_back(b[j]);
  }
  kept.changed = (a.size() - kept.old_side.size()) + (b.size() - kept.new_side.size());
  return kept;
}

// Random pairs of line lists shaped like source files and their edits: lines
// drawn from a few common ones (blank lines, "pass") and from unique ones, the
// second list an edit of the first with `edits` random insertions, deletions
// and replacements, or unrelated to it.
class TextPairs {
 public:
  explicit TextPairs(uint32_t seed) : random_(seed) {}

  std::vector<std::string> old_lines(size_t count, size_t common_kinds) {
    std::vector<std::string> lines(count);
    for (auto& line : lines) line = draw(common_kinds);
    return lines;
  }

  std::vector<std::string> edited(std::vector<std::string> lines, size_t edits, size_t common_kinds) {
    for (size_t e = 0; e < edits; ++e) {
      size_t at = lines.empty() ? 0 : random_() % (lines.size() + 1);
      switch (random_() % 3) {
        case 0: lines.insert(lines.begin() + static_cast<ptrdiff_t>(at), draw(common_kinds)); break;
        case 1:
          if (at < lines.size()) lines.erase(lines.begin() + static_cast<ptrdiff_t>(at));
          break;
        default:
          if (at < lines.size()) lines[at] = draw(common_kinds);
          break;
      }
    }
    return lines;
  }

  uint32_t next() { return random_(); }

 private:
  std::string draw(size_t common_kinds) {
    if (random_() % 3 != 0) return "line " + std::to_string(counter_++) + "\n";
    return "common " + std::to_string(random_() % common_kinds) + "\n";
  }

  std::mt19937 random_;
  size_t counter_ = 0;
};

std::vector<std::string_view> views(const std::vector<std::string>& lines) {
  return std::vector<std::string_view>(lines.begin(), lines.end());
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
    ASSERT_EQ(kept_a, kept_b) << "round " << round;                   // the unchanged lines pair up
    ASSERT_EQ(kept_a.size(), lcs_length(a, b)) << "round " << round;  // and no script is shorter
  }
}

TEST(DiffLines, ScriptsOfCheapInputsAreMinimal) {
  // Up to a few hundred lines with few and with many edits, with lines that
  // only one side has and lines that repeat: neither the plain search nor the
  // one on the lines that might match (which the second limits go straight
  // to) gives up on inputs this small, so their scripts are as short as the
  // reference's.
  TextPairs pairs(2024);
  for (const SearchLimits limits : {SearchLimits{}, SearchLimits{size_t{1} << 20, 0}}) {
    for (int round = 0; round < 300; ++round) {
      const size_t kinds = 1 + round % 5;
      std::vector<std::string> a = pairs.old_lines(pairs.next() % 300, kinds);
      std::vector<std::string> b = round % 7 == 0
                                       ? pairs.old_lines(pairs.next() % 300, kinds)
                                       : pairs.edited(a, round % 2 ? 1 + round % 5 : 50 + round % 100, kinds);
      LineChanges changes = diff_lines(views(a), views(b), limits);
      Kept kept = kept_lines(views(a), views(b), changes);
      ASSERT_EQ(kept.old_side, kept.new_side) << "work " << limits.work << ", round " << round;
      ASSERT_EQ(kept.changed, edit_distance(views(a), views(b))) << "work " << limits.work << ", round " << round;
    }
  }
  // A box of 4000 lines of two kinds needs far more than 512 edits and is
  // still searched to the end.
  for (int round = 0; round < 2; ++round) {
    std::vector<std::string> a(2000), b(2000);
    for (auto* side : {&a, &b}) {
      for (auto& line : *side) line = pairs.next() % 2 ? "x\n" : "y\n";
    }
    LineChanges changes = diff_lines(views(a), views(b));
    EXPECT_EQ(kept_lines(views(a), views(b), changes).changed, edit_distance(views(a), views(b)));
  }
}

TEST(DiffLines, BoundedSearchKeepsScriptsValid) {
  // One step per box before the search splits it at its furthest point, a
  // few, the lowest bound the defaults allow in a large box, and a plain
  // search that gives up halfway: whatever the splits, the unchanged lines of
  // the two sides pair up.
  TextPairs pairs(77);
  for (const SearchLimits limits :
       {SearchLimits{1, 0}, SearchLimits{3, 0}, SearchLimits{256, 0}, SearchLimits{2, 2000}}) {
    for (int round = 0; round < 300; ++round) {
      const size_t kinds = 1 + round % 4;
      std::vector<std::string> a = pairs.old_lines(pairs.next() % 600, kinds);
      std::vector<std::string> b =
          round % 5 == 0 ? pairs.old_lines(pairs.next() % 600, kinds) : pairs.edited(a, pairs.next() % 300, kinds);
      LineChanges changes = diff_lines(views(a), views(b), limits);
      ASSERT_EQ(changes.removed.size(), a.size());
      ASSERT_EQ(changes.added.size(), b.size());
      Kept kept = kept_lines(views(a), views(b), changes);
      ASSERT_EQ(kept.old_side, kept.new_side)
          << "steps " << limits.min_steps << ", work " << limits.work << ", round " << round;
    }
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
      {"removed lines come before added ones", "a\nb\nc\n", "a\nx\ny\nc\n", "@@ -1,3 +1,4 @@\n a\n-b\n+x\n+y\n c\n"},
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

// "@@ -1,2 +1 @@\n": the first line and the count of each side's range, a
// count of one left out.
bool parse_header(std::string_view header, size_t& old_first, size_t& old_count, size_t& new_first, size_t& new_count) {
  auto range = [&](char sign, size_t& first, size_t& count) {
    if (header.empty() || header[0] != sign) return false;
    header.remove_prefix(1);
    auto number = [&](size_t& value) {
      auto [end, error] = std::from_chars(header.data(), header.data() + header.size(), value);
      if (error != std::errc{} || end == header.data()) return false;
      header.remove_prefix(static_cast<size_t>(end - header.data()));
      return true;
    };
    if (!number(first)) return false;
    count = 1;
    if (header.starts_with(",")) {
      header.remove_prefix(1);
      return number(count);
    }
    return true;
  };
  if (!header.starts_with("@@ ")) return false;
  header.remove_prefix(3);
  if (!range('-', old_first, old_count) || !header.starts_with(" ")) return false;
  header.remove_prefix(1);
  return range('+', new_first, new_count) && header == " @@\n";
}

// The hunks applied to `old_text` as patch tools apply them. Fails the test
// where a hunk is malformed: a count that disagrees with its lines, context or
// removed lines that are not the old text's, hunks out of order or touching,
// more than `context` unchanged lines at either end, a hunk without a change.
std::string apply_hunks(std::string_view old_text, std::string_view hunks, size_t context = 3) {
  const std::vector<std::string_view> old_lines = split_lines(old_text), diff = split_lines(hunks);
  std::string out;
  size_t old_at = 0, new_at = 0;  // lines of each side passed so far
  for (size_t k = 0; k < diff.size();) {
    const std::string_view header = diff[k++];
    size_t old_first = 0, old_count = 0, new_first = 0, new_count = 0;
    if (!parse_header(header, old_first, old_count, new_first, new_count)) {
      ADD_FAILURE() << "bad header " << header;
      return {};
    }
    const size_t old_start = old_count == 0 ? old_first : old_first - 1;
    const size_t new_start = new_count == 0 ? new_first : new_first - 1;
    if (old_at > 0 || new_at > 0) {
      EXPECT_GT(old_start, old_at) << "hunks touch at " << header;
    }
    EXPECT_EQ(new_start - old_start, new_at - old_at) << header;  // the unchanged run between hunks
    EXPECT_LE(old_start, old_lines.size()) << header;
    for (; old_at < old_start && old_at < old_lines.size(); ++old_at, ++new_at) out.append(old_lines[old_at]);

    size_t old_seen = 0, new_seen = 0, lead = 0, trail = 0;
    bool changed = false;
    while (k < diff.size() && !diff[k].starts_with("@@ ")) {
      const char tag = diff[k][0];
      std::string_view line = diff[k++].substr(1);
      if (k < diff.size() && diff[k] == "\\ No newline at end of file\n") {
        line.remove_suffix(1);
        ++k;
      }
      if (tag == ' ' || tag == '-') {
        EXPECT_LT(old_at, old_lines.size()) << header;
        if (old_at < old_lines.size()) {
          EXPECT_EQ(old_lines[old_at], line) << header;
        }
        ++old_at, ++old_seen;
      }
      if (tag == ' ' || tag == '+') {
        out.append(line);
        ++new_at, ++new_seen;
      }
      if (tag != ' ' && tag != '-' && tag != '+') ADD_FAILURE() << "bad line in " << header;
      if (tag == ' ') {
        (changed ? trail : lead) += 1;
      } else {
        changed = true;
        trail = 0;
      }
    }
    EXPECT_EQ(old_seen, old_count) << header;
    EXPECT_EQ(new_seen, new_count) << header;
    EXPECT_TRUE(changed) << header;
    EXPECT_LE(lead, context) << header;
    EXPECT_LE(trail, context) << header;
  }
  for (; old_at < old_lines.size(); ++old_at) out.append(old_lines[old_at]);
  return out;
}

// A text of the lines, ending in "\r\n" when `crlf` and without the last
// terminator when `open_end`.
std::string text_of(const std::vector<std::string>& lines, bool crlf, bool open_end) {
  std::string text;
  for (const std::string& line : lines) text += crlf ? line.substr(0, line.size() - 1) + "\r\n" : line;
  if (open_end && !text.empty()) text.pop_back();
  return text;
}

TEST(UnifiedHunks, RandomHunksApplyToTheOldTextAndGiveTheNew) {
  TextPairs pairs(99);
  for (int round = 0; round < 1500; ++round) {
    const size_t kinds = 1 + round % 6;
    std::vector<std::string> a = pairs.old_lines(pairs.next() % 120, kinds);
    const size_t edits = round % 3 == 0 ? 1 + pairs.next() % 3 : pairs.next() % 80;
    std::vector<std::string> b =
        round % 11 == 0 ? pairs.old_lines(pairs.next() % 120, kinds) : pairs.edited(a, edits, kinds);
    // Each side's line endings and last terminator on its own: "\r\n" lines,
    // a lone "\r" inside a line, a last line without its "\n".
    const uint32_t shape = pairs.next();
    if (shape & 1) {
      for (auto& line : b) {
        if (pairs.next() % 9 == 0) line.insert(0, "\r");
      }
    }
    std::string old_text = text_of(a, shape & 2, shape & 4), new_text = text_of(b, shape & 8, shape & 16);
    std::string hunks = unified_hunks(old_text, new_text);
    ASSERT_EQ(apply_hunks(old_text, hunks), new_text) << "round " << round << "\n" << hunks;
    ASSERT_EQ(hunks.empty(), old_text == new_text) << "round " << round;
  }
}

TEST(UnifiedHunks, LargeUnlikeTextsStillApply) {
  // 20,000 lines of three kinds on each side, unrelated: far beyond what the
  // search completes, so the hunks come from its bounded splits.
  std::mt19937 random(5);
  std::vector<std::string> a(20000), b(20000);
  for (auto* side : {&a, &b}) {
    for (auto& line : *side) line = "kind " + std::to_string(random() % 3) + "\n";
  }
  std::string old_text = text_of(a, false, false), new_text = text_of(b, false, true);
  EXPECT_EQ(apply_hunks(old_text, unified_hunks(old_text, new_text)), new_text);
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

// A text edited at the given places, and where the result differs from it.
struct Edited {
  std::string text;
  std::vector<ChangedSpan> changes;
};
struct Replacement {
  size_t start, end;
  std::string text;
};
Edited edit(std::string_view text, const std::vector<Replacement>& replacements) {  // in text order
  Edited out;
  size_t copied = 0;
  for (const Replacement& r : replacements) {
    out.text.append(text.substr(copied, r.start - copied));
    const size_t at = out.text.size();
    out.text += r.text;
    out.changes.push_back({r.start, r.end, at, out.text.size()});
    copied = r.end;
  }
  out.text.append(text.substr(copied));
  return out;
}

TEST(UnifiedHunks, ChangedSpansGiveTheHunksOfTheWholeTexts) {
  struct Case {
    const char* name;
    std::string old_text;
    std::vector<Replacement> replacements;
  };
  const std::string lines = "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\n";
  const std::vector<Case> cases = {
      {"one line changed", lines, {{2, 3, "B"}}},
      {"two changes on one line", "ab\ncd\n", {{0, 1, "x"}, {1, 2, "y"}}},
      {"an insertion at the start", lines, {{0, 0, "new\n"}}},
      {"an insertion at the end", lines, {{lines.size(), lines.size(), "z\n"}}},
      {"an insertion at the end of an open last line", "a\nb", {{3, 3, "c"}}},
      {"a line ending taken away", lines, {{1, 2, ""}}},
      {"a line ending replaced", lines, {{1, 2, ", "}}},
      {"whole lines deleted", lines, {{2, 6, ""}}},
      {"a span over lines replaced", lines, {{3, 9, "x\ny"}}},
      {"the last line ending taken away", "a\nb\n", {{3, 4, ""}}},
      {"neighbouring lines", lines, {{0, 1, "A"}, {2, 3, "B"}, {4, 5, "C"}}},
      {"neighbouring lines, the first one split", lines, {{0, 1, "A\nA2"}, {2, 3, "B"}}},
      {"neighbouring lines, the first one joined to the next", lines, {{1, 2, ""}, {4, 5, "C"}, {6, 6, "x\n"}}},
      {"changes just over a hunk's reach apart", lines, {{0, 1, "A"}, {16, 17, "I"}}},
      {"changes just within a hunk's reach", lines, {{0, 1, "A"}, {14, 15, "H"}}},
      {"changes far apart", lines, {{0, 1, "A"}, {20, 21, "K"}}},
      {"an empty text gets lines", "", {{0, 0, "a\nb"}}},
      {"everything deleted", "a\nb\n", {{0, 4, ""}}},
      {"a change that is none", lines, {{4, 5, "c"}}},
  };
  for (const Case& c : cases) {
    const Edited edited = edit(c.old_text, c.replacements);
    EXPECT_EQ(unified_hunks(c.old_text, edited.text, edited.changes), unified_hunks(c.old_text, edited.text)) << c.name;
  }
}

TEST(UnifiedHunks, ChangedSpansThatDoNotDescribeTheTextsAreNotTrusted) {
  const std::string old_text = "a\nb\nc\n", new_text = "a\nB\nC\n";
  const std::string whole = unified_hunks(old_text, new_text);
  const std::vector<std::vector<ChangedSpan>> wrong = {
      {{2, 3, 2, 3}},                // misses the second change
      {{4, 5, 4, 5}, {2, 3, 2, 3}},  // out of order
      {{2, 9, 2, 9}},                // past the end
      {{2, 3, 2, 4}},                // the text after it is not where the span says
  };
  for (const auto& changes : wrong) EXPECT_EQ(unified_hunks(old_text, new_text, changes), whole);
}

TEST(UnifiedHunks, RandomChangedSpansGiveHunksThatApply) {
  std::mt19937 random(17);
  const std::vector<std::string> pieces = {"a", "b", "pass", "\n", "\n", "\r\n", "x = 1\n", ""};
  auto draw = [&](size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    return text;
  };
  for (int round = 0; round < 2000; ++round) {
    const std::string old_text = draw(random() % 40);
    std::vector<size_t> cuts;
    for (size_t i = random() % 7; i-- > 0;) cuts.push_back(random() % (old_text.size() + 1));
    cuts.push_back(random() % (old_text.size() + 1));
    std::sort(cuts.begin(), cuts.end());
    std::vector<Replacement> replacements;
    for (size_t i = 0; i + 1 < cuts.size(); i += 2) replacements.push_back({cuts[i], cuts[i + 1], draw(random() % 3)});
    if (cuts.size() % 2 == 1) replacements.push_back({cuts.back(), cuts.back(), draw(1 + random() % 2)});
    const Edited edited = edit(old_text, replacements);
    const std::string hunks = unified_hunks(old_text, edited.text, edited.changes);
    ASSERT_EQ(apply_hunks(old_text, hunks), edited.text) << "round " << round << "\n" << hunks;
    ASSERT_EQ(hunks.empty(), old_text == edited.text) << "round " << round;
  }
}

}  // namespace
}  // namespace brevant::support
