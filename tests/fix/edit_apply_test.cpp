// Applying one file's edits: merged deletions, dropped and surviving
// insertions, call-site counts, and the edits that must be refused.
#include "fix/edit_apply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevant::fix {
namespace {

Edit del(uint32_t start, uint32_t end) { return Edit{.text = {}, .start = start, .end = end, .site = start, .supplies = {}}; }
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
  const std::vector<AppliedCase> cases = {
      {"touching deletions merge; an insertion where they touch is inside", {del(1, 3), del(3, 5), ins("X", 3, 0)},
       "afgh", 0},
      {"a deletion inside another is absorbed", {del(1, 5), del(2, 3)}, "afgh", 0},
      {"an insertion at a deletion's end survives", {del(1, 3), ins("X", 3, 0)}, "aXdefgh", 1},
      {"an insertion at a deletion's start is dropped", {del(1, 3), ins("X", 1, 0)}, "adefgh", 0},
      {"the original offsets hold for every edit", {ins("<", 0, 0), ins(">", 8, 0), del(2, 4), ins("|", 6, 6)},
       "<abef|gh>", 2},
      {"insertions of one call site count once", {ins("1", 2, 9), ins("2", 5, 9), ins("3", 7, 4)}, "ab1cde2fg3h", 2},
      {"a replacement and an insertion at its start, the replacement first", {rep("R", 1, 3), ins("I", 1, 5)},
       "aIRdefgh", 2},
      {"only deletions update no call site", {del(0, 1), del(7, 8)}, "bcdefg", 0},
      {"no edits", {}, "abcdefgh", 0},
  };
  for (const AppliedCase& c : cases) {
    EditOutcome outcome = apply_edits(text, c.edits);
    const auto* edited = std::get_if<EditedText>(&outcome);
    ASSERT_NE(edited, nullptr) << c.name;
    EXPECT_EQ(edited->text, c.expected) << c.name;
    EXPECT_EQ(edited->call_sites, c.call_sites) << c.name;
  }
}

TEST(ApplyEdits, RefusesEditsThatWouldLandOnEachOther) {
  const std::string text = "abcdefgh";
  const std::vector<std::pair<const char*, std::vector<Edit>>> cases = {
      {"an insertion inside a replacement", {rep("R", 1, 4), ins("I", 2, 2)}},
      {"an insertion at a replacement's start, applied first", {ins("I", 1, 5), rep("R", 1, 3)}},
      {"two replacements that share bytes", {rep("R", 1, 4), rep("S", 3, 6)}},
      {"a replacement reaching into a deletion", {rep("R", 1, 4), del(3, 6)}},
  };
  for (const auto& [name, edits] : cases) {
    EXPECT_TRUE(std::holds_alternative<OverlappingEdits>(apply_edits(text, edits))) << name;
  }
}

TEST(ApplyEdits, EditsThatDoNotFitTheTextAreReported) {
  const std::string text = "x = \"\xC3\xA9\"\n";  // "é" takes bytes 5 and 6
  const std::vector<std::pair<const char*, std::vector<Edit>>> cases = {
      {"past the end", {del(4, 40)}},
      {"an insertion past the end", {ins("y", 11, 0)}},
      {"inside a character", {ins("y", 6, 0)}},
      {"a deletion ending inside a character", {del(4, 6)}},
  };
  for (const auto& [name, edits] : cases) {
    EXPECT_TRUE(std::holds_alternative<EditOutsideText>(apply_edits(text, edits))) << name;
  }
  EXPECT_TRUE(std::holds_alternative<EditedText>(apply_edits(text, std::vector<Edit>{del(4, 8)})));
}

}  // namespace
}  // namespace brevant::fix
