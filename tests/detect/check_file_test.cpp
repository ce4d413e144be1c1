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
