// Merging the call-site pass's per-file results with the check's skipped calls.
#include "fix/run_fixes.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace brevant::fix::run_fixes_test {
namespace {

namespace fs = std::filesystem;

// Takes the place first, unlike the struct. The callee serves as a label that tells the tests
// where a call came from after sorting.
model::SkippedCall skipped(const fs::path& path, uint64_t line, uint64_t column, const std::string& callee) {
  return model::SkippedCall{path, callee, "reason", line, column};
}

// All three offsets are equal, so the edit covers no existing text.
Edit insertion(uint32_t at, const std::string& text) { return Edit{text, at, at, at, {}}; }

// Each entry of `fixes` belongs to the file at the same index. The edits at 5 and 2 are given in
// descending order and must come out that way, and the key that two files both veto must appear
// once.
TEST(MergeFileFixes, KeepsFileOrderAndPathsAsCollected) {
  const std::vector<fs::path> files = {"./b.py", "a.py", "c.py"};
  std::vector<FileFix> fixes(3);
  fixes[0].edits = {insertion(5, ", x=1"), insertion(2, ", y=2")};
  fixes[0].vetoed = {{"a.py", 1, 3}};
  fixes[1].vetoed = {{"a.py", 1, 3}, {"c.py", 4, 6}};
  fixes[2].edits = {insertion(9, ", z=3")};

  CallSitePlan plan = merge_file_fixes(files, std::move(fixes), {});
  ASSERT_EQ(plan.edits_by_path.size(), 2u);  // a file without edits gets no entry
  ASSERT_TRUE(plan.edits_by_path.contains("./b.py"));
  // Compares the spelling itself, since path equality works by component and would accept a
  // doubled slash.
  EXPECT_EQ(plan.edits_by_path.begin()->first.native(), "./b.py");
  EXPECT_EQ(plan.edits_by_path["./b.py"], (std::vector<Edit>{insertion(5, ", x=1"), insertion(2, ", y=2")}));
  EXPECT_EQ(plan.edits_by_path["c.py"], std::vector<Edit>{insertion(9, ", z=3")});
  EXPECT_EQ(plan.vetoed, (std::set<model::DefaultKey>{{"a.py", 1, 3}, {"c.py", 4, 6}}));
}

// Calls are ordered by path, line and column. Three of them share pkg.py 2:9, and the tie keeps
// the input order: the first file's result, the second file's, then the check's.
TEST(MergeFileFixes, SortsSkippedCallsStablyPassBeforeCheck) {
  const std::vector<fs::path> files = {"pkg.py", "pkg/mod.py"};
  std::vector<FileFix> fixes(2);
  fixes[0].skipped = {skipped("pkg.py", 3, 1, "pass-late"), skipped("pkg.py", 2, 9, "pass-a")};
  // A file's result may name a call in another file, so sorting must use the call's own path and
  // not the file's index.
  fixes[1].skipped = {skipped("pkg/mod.py", 1, 1, "pass-mod"), skipped("pkg.py", 2, 9, "pass-b")};
  std::vector<model::SkippedCall> check = {skipped("pkg.py", 2, 9, "check"), skipped("pkg.py", 2, 10, "check-col"),
                                           skipped("pkg/mod.py", 1, 1, "check-mod")};

  CallSitePlan plan = merge_file_fixes(files, std::move(fixes), std::move(check));
  std::vector<std::string> order;
  for (const auto& call : plan.skipped) order.push_back(call.callee);
  // Paths by component: "pkg" is a prefix of "pkg.py", so pkg/mod.py comes first.
  EXPECT_EQ(order,
            (std::vector<std::string>{"pass-mod", "check-mod", "pass-a", "pass-b", "check", "check-col", "pass-late"}));
}

// Start and end are part of the key, so pkg.py 1-2 and 1-3 both stay. A doubled slash or a `.`
// component makes no new key: "pkg/./a.py" 1-2 merges into the "pkg/a.py" 1-2 seen earlier.
TEST(MergeFileFixes, UnitesVetoedKeysByPathComponentsKeepingTheEarlierFilesSpelling) {
  const std::vector<fs::path> files = {"one.py", "two.py", "three.py"};
  std::vector<FileFix> fixes(3);
  fixes[0].vetoed = {{"pkg//a.py", 5, 7}, {"pkg.py", 1, 2}};
  fixes[1].vetoed = {{"pkg/a.py", 5, 7}, {"pkg/a.py", 1, 2}, {"pkg/mod.py", 9, 9}, {"pkg.py", 1, 3}};
  fixes[2].vetoed = {{"pkg/./a.py", 1, 2}, {"pkg.py", 1, 2}};

  CallSitePlan plan = merge_file_fixes(files, std::move(fixes), {});
  std::vector<std::string> merged;
  // Keys with different spellings can compare equal, so only the printed text shows which one was
  // kept.
  for (const auto& key : plan.vetoed) merged.push_back(fmt::format("{}:{}-{}", key.path.native(), key.start, key.end));
  // One key per place; "pkg" is a prefix of "pkg.py", so the package's files come first.
  EXPECT_EQ(merged,
            (std::vector<std::string>{"pkg/a.py:1-2", "pkg//a.py:5-7", "pkg/mod.py:9-9", "pkg.py:1-2", "pkg.py:1-3"}));
}

// The list of fixes is empty although one file is named, so the merge must not index fixes by
// file. The check's calls are still sorted.
TEST(MergeFileFixes, WithoutThePassOnlyTheChecksSkippedCalls) {
  CallSitePlan plan = merge_file_fixes({"a.py"}, {}, {skipped("a.py", 4, 1, "second"), skipped("a.py", 1, 1, "first")});
  EXPECT_TRUE(plan.edits_by_path.empty());
  EXPECT_TRUE(plan.vetoed.empty());
  ASSERT_EQ(plan.skipped.size(), 2u);
  EXPECT_EQ(plan.skipped[0].callee, "first");
}

}  // namespace
}  // namespace brevant::fix::run_fixes_test
