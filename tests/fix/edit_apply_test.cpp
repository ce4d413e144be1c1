// Applying one file's edits: merged deletions, dropped and surviving
// insertions, call-site counts, and the edits that must be refused.
#include "fix/apply/edit_apply.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brevant::fix::edit_apply_test {
namespace {

// Feeds hand-built Edit values to apply_edits with short strings, whose offsets can be counted by
// eye, and checks which alternative of the outcome comes back: EditedText, OverlappingEdits or
// EditOutsideText. The helpers cover deletion, replacement and insertion. Deletions and
// replacements take their own start as site, while an insertion is told its site, so that a table
// can tie several insertions to one call. Ranges are half-open, and for some cases the order of
// the edits in the list decides the result.
Edit del(uint32_t start, uint32_t end) {
  return Edit{.text = {}, .start = start, .end = end, .site = start, .supplies = {}};
}
Edit del_keeping(uint32_t start, uint32_t end, std::vector<TextRange> kept) {
  Edit e = del(start, end);
  e.kept = std::move(kept);
  return e;
}
Edit ins(std::string text, uint32_t at, uint32_t site) {
  return Edit{.text = std::move(text), .start = at, .end = at, .site = site, .supplies = {}};
}
Edit rep(std::string text, uint32_t start, uint32_t end) {
  return Edit{.text = std::move(text), .start = start, .end = end, .site = start, .supplies = {}};
}

struct AppliedCase {
  const char* name;
  std::vector<Edit> edits;
  std::string expected;
  size_t call_sites;
};

TEST(ApplyEdits, MergesDeletionsAndKeepsOnlyInsertionsOutsideThem) {
  const std::string text = "abcdefgh";
  // Offsets refer to the unedited text. In the first case the deletions drop bytes 1 to 4, "bcde",
  // and X at 3 lies on their shared edge rather than inside either, which leaves "a", "X", "fgh".
  // The count is of distinct sites whose edit survives: sites 9, 9 and 4 give 2.
  const std::vector<AppliedCase> cases = {
      {"touching deletions both go; an insertion where they touch stays",
       {del(1, 3), del(3, 5), ins("X", 3, 0)},
       "aXfgh",
       1},
      {"a deletion inside another is absorbed", {del(1, 5), del(2, 3)}, "afgh", 0},
      {"an insertion at a deletion's end survives", {del(1, 3), ins("X", 3, 0)}, "aXdefgh", 1},
      {"an insertion at a deletion's start goes before it", {del(1, 3), ins("X", 1, 0)}, "aXdefgh", 1},
      {"an insertion at the start of overlapping deletions goes before them",
       {del(2, 5), del(1, 3), ins("X", 1, 0)},
       "aXfgh",
       1},
      {"an insertion inside a deletion goes with its call", {del(1, 5), ins("X", 3, 2), ins("Y", 4, 2)}, "afgh", 0},
      {"a deletion leaves its kept spans", {del_keeping(1, 7, {{2, 3}, {5, 6}})}, "acfh", 0},
      {"an insertion in a kept span is still inside the deletion",
       {del_keeping(1, 7, {{2, 4}}), ins("X", 3, 2)},
       "acdh",
       0},
      {"another deletion removes what one keeps", {del_keeping(1, 7, {{2, 4}}), del(3, 4)}, "ach", 0},
      {"an insertion at a kept deletion's end survives", {del_keeping(1, 4, {{2, 3}}), ins("X", 4, 0)}, "acXefgh", 1},
      {"the original offsets hold for every edit",
       {ins("<", 0, 0), ins(">", 8, 0), del(2, 4), ins("|", 6, 6)},
       "<abef|gh>",
       2},
      {"insertions of one call site count once", {ins("1", 2, 9), ins("2", 5, 9), ins("3", 7, 4)}, "ab1cde2fg3h", 2},
      {"a replacement and an insertion at its start, the replacement first",
       {rep("R", 1, 3), ins("I", 1, 5)},
       "aIRdefgh",
       2},
      {"only deletions update no call site", {del(0, 1), del(7, 8)}, "bcdefg", 0},
      {"no edits", {}, "abcdefgh", 0},
  };
  for (const AppliedCase& c : cases) {
    EditOutcome outcome = apply_edits(text, c.edits);
    const auto* edited = std::get_if<EditedText>(&outcome);
    // Fatal, because the next two lines dereference the pointer.
    ASSERT_NE(edited, nullptr) << c.name;
    EXPECT_EQ(edited->text, c.expected) << c.name;
    EXPECT_EQ(edited->call_sites, c.call_sites) << c.name;
  }
}

TEST(ApplyEdits, RefusesEditsThatWouldLandOnEachOther) {
  const std::string text = "abcdefgh";
  // Neighbours of accepted cases. The replacement of 1 to 3 with an insertion at 1 passes when the
  // replacement is listed first, and is refused here in the reverse order. An insertion at 4 whose
  // site is 1 is refused for a deletion of 2 to 6, since its call starts outside the deleted range
  // and would stay without it.
  const std::vector<std::pair<const char*, std::vector<Edit>>> cases = {
      {"an insertion inside a replacement", {rep("R", 1, 4), ins("I", 2, 2)}},
      {"an insertion at a replacement's start, applied first", {ins("I", 1, 5), rep("R", 1, 3)}},
      {"two replacements that share bytes", {rep("R", 1, 4), rep("S", 3, 6)}},
      {"a replacement reaching into a deletion", {rep("R", 1, 4), del(3, 6)}},
      {"an insertion inside a deletion that its call starts before", {del(2, 6), ins("I", 4, 1)}},
      {"a call site with one insertion inside a deletion and one after it",
       {del(2, 6), ins("I", 4, 3), ins("J", 7, 3)}},
      {"a replacement at a deletion's start", {del(1, 3), rep("R", 1, 2)}},
  };
  for (const auto& [name, edits] : cases) {
    EXPECT_TRUE(std::holds_alternative<OverlappingEdits>(apply_edits(text, edits))) << name;
  }
}

TEST(ApplyEdits, EditsThatDoNotFitTheTextAreReported) {
  const std::string text = "x = \"\xC3\xA9\"\n";  // "é" takes bytes 5 and 6
  // The text has nine bytes, so 11 and 40 lie past its end, and offset 6 falls between the two
  // bytes of the character.
  const std::vector<std::pair<const char*, std::vector<Edit>>> cases = {
      {"past the end", {del(4, 40)}},
      {"an insertion past the end", {ins("y", 11, 0)}},
      {"inside a character", {ins("y", 6, 0)}},
      {"a deletion ending inside a character", {del(4, 6)}},
  };
  for (const auto& [name, edits] : cases) {
    EXPECT_TRUE(std::holds_alternative<EditOutsideText>(apply_edits(text, edits))) << name;
  }
  // The counterpart that fits: 4 to 8 takes both quotes and the whole character between them.
  EXPECT_TRUE(std::holds_alternative<EditedText>(apply_edits(text, std::vector<Edit>{del(4, 8)})));
}

}  // namespace
}  // namespace brevant::fix::edit_apply_test
