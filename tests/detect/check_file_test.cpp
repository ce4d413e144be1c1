// The per-file check as a whole: syntax errors, file-level directives, unused
// directives and the order of the file's diagnostics.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "check_helpers.h"

namespace brevant::detect {
namespace {

using testing::apply_fix;
using testing::check;
using testing::CheckOptions;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::shown;
using ::testing::StartsWith;

TEST(CheckFile, SyntaxErrorIsTheOnlyDiagnostic) {
  const char* text = R"py(x = 1  # noqa: BRV001
def f(a=1:
    pass
)py";
  FileCheckResult r = check(text, CheckOptions{.fixing = true});
  ASSERT_EQ(r.diagnostics.size(), 1u);
  const report::Diagnostic& d = r.diagnostics[0];
  EXPECT_EQ(d.code, "BRV000");
  EXPECT_THAT(d.message, StartsWith("syntax error: "));
  EXPECT_EQ(d.line, 2u);
  EXPECT_FALSE(d.fix.has_value());
  EXPECT_EQ(d.path, "/proj/mod.py");
  EXPECT_THAT(r.fix_targets, IsEmpty());
}

// Columns count characters, not bytes, whatever order the reports of a line
// come in: a lambda's defaults are reported after those of the function
// whose default holds it, though they stand before its later defaults.
TEST(CheckFile, ColumnsCountCharactersInAnyReportOrder) {
  const char* text =
      "def f(\u00e9=\"\u00fc\", b=lambda c=\"\u00e9\": c, d=2): pass\n"
      "x = \"\u00fc\"; g = lambda e=1, h=\"\u00e9\": e\n"
      "@dec(lambda k=1: k)\n"
      "def \u00fc(m=1, *, n=2): pass\n";
  FileCheckResult r = check(text, CheckOptions{.fixing = true});
  std::vector<std::string> at;
  for (const report::Diagnostic& d : r.diagnostics) at.push_back(fmt::format("{}:{}", d.line, d.column));
  EXPECT_THAT(at, ElementsAre("1:9", "1:16", "1:25", "1:35", "2:23", "2:28", "3:15", "4:9", "4:17"));
  std::vector<std::string> skipped;
  for (const model::SkippedCall& s : r.skipped_calls) skipped.push_back(fmt::format("{}:{}", s.line, s.column));
  EXPECT_THAT(skipped, ElementsAre("1:16", "2:14", "3:6"));
}

TEST(CheckFile, FileLevelBlanketDirectiveSilencesEverything) {
  for (const char* directive : {"# flake8: noqa", "# ruff: noqa"}) {
    std::string text = fmt::format(R"py(def f(a=1):  # noqa: BRV001
    pass
{}
g = lambda b=2: b
)py",
                                   directive);
    FileCheckResult r = check(text, CheckOptions{.fixing = true});
    EXPECT_THAT(r.diagnostics, IsEmpty()) << directive;
    EXPECT_THAT(r.fix_targets, IsEmpty()) << directive;
    EXPECT_THAT(r.skipped_calls, IsEmpty()) << directive;
  }
}

TEST(CheckFile, UnusedDirectiveNamingTheCodeIsReportedWithItsRemoval) {
  const char* text = R"py(x = 1  # noqa: BRV001
y = 2  # noqa
)py";
  FileCheckResult r = check(text);
  EXPECT_THAT(shown(r), ElementsAre("1:8 BRV002 unused `noqa` directive for `BRV001` [fix]"));
  EXPECT_EQ(apply_fix(text, r.diagnostics[0]), R"py(x = 1
y = 2  # noqa
)py");
}

TEST(CheckFile, UnusedFileLevelDirectiveRemovesItsLine) {
  const char* text = R"py(# ruff: noqa: BRV001
x = 1
)py";
  FileCheckResult r = check(text);
  EXPECT_THAT(shown(r), ElementsAre("1:1 BRV002 unused `noqa` directive for `BRV001` [fix]"));
  EXPECT_EQ(apply_fix(text, r.diagnostics[0]), "x = 1\n");
}

TEST(CheckFile, FileLevelDirectiveNamingTheCodeSilencesEveryDefaultAndOnlyTheFirstIsUsed) {
  const char* text =
      R"py(# ruff: noqa: BRV001
# ruff: noqa: BRV001
def f(a=1):
    pass
g = lambda b=2: b
)py";
  EXPECT_THAT(shown(check(text)), ElementsAre("2:1 BRV002 unused `noqa` directive for `BRV001` [fix]"));
}

TEST(CheckFile, DiagnosticsAreOrderedByLineAndColumn) {
  // The lambda inside the default is met after the function's own default
  // but stands before it; BRV002 of line 1 comes before both.
  const char* text =
      R"py(z = 0  # noqa: BRV001
def f(a=lambda b=1: b, c=2):
    pass
)py";
  EXPECT_THAT(shown(check(text)), ElementsAre("1:8 BRV002 unused `noqa` directive for `BRV001` [fix]",
                                              "2:9 BRV001 parameter `a` of function `f` has a default [fix]",
                                              "2:18 BRV001 parameter `b` of lambda has a default [fix]",
                                              "2:26 BRV001 parameter `c` of function `f` has a default [fix]"));
}

TEST(CheckFile, ColumnsCountCharacters) {
  const char* text = "s = \"\xC3\xA9\xC3\xA9\"; g = lambda x=1: x\n";
  EXPECT_THAT(shown(check(text)), ElementsAre("1:24 BRV001 parameter `x` of lambda has a default [fix]"));
}

}  // namespace
}  // namespace brevant::detect
