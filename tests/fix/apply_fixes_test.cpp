// The second half of the fix run on plans built by hand: the re-parse check
// and what a file left unfixed means for the other files, collisions, texts
// that changed, and the reports on both streams.
#include "fix/apply/apply_fixes.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fix/index/veto_rules.h"
#include "report/console.h"
#include "support/source_text.h"
#include "testing/temp_tree.h"

namespace brevant::fix::apply_fixes_test {
namespace {

namespace fs = std::filesystem;

struct Captured {
  Result<uint8_t> result;
  std::string out, err;
};

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Runs the second half with standard output and standard error sent to files.
Captured run_captured(bool diff, report::OutputFormat format, const std::vector<report::Diagnostic>& diagnostics,
                      CallSitePlan plan, const fs::path& dir) {
  fs::path out_path = dir / "stdout.txt", err_path = dir / "stderr.txt";
  int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int saved_out = ::dup(STDOUT_FILENO), saved_err = ::dup(STDERR_FILENO);
  report::flush_stdout();
  ::dup2(out_fd, STDOUT_FILENO);
  ::dup2(err_fd, STDERR_FILENO);
  Captured captured{apply_fix_plan(diff, format, diagnostics, std::move(plan)), {}, {}};
  report::flush_stdout();
  ::dup2(saved_out, STDOUT_FILENO);
  ::dup2(saved_err, STDERR_FILENO);
  for (int fd : {out_fd, err_fd, saved_out, saved_err}) ::close(fd);
  captured.out = read(out_path);
  captured.err = read(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return captured;
}

class ApplyFixPlanTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dir_ / name;
  }

  // A BRV001 diagnostic whose fix deletes `what` (its first occurrence at or
  // after `after`) in the file's text.
  report::Diagnostic default_at(const fs::path& path, std::string_view what, std::string_view after = "") {
    std::string text = read(path);
    auto start = static_cast<uint32_t>(text.find(what, text.find(after)));
    return report::Diagnostic{path, "a default", "BRV001",
                              1,    start + 1u,  TextRange{start, start + static_cast<uint32_t>(what.size())}};
  }

  static Edit insertion(std::string text, uint32_t at, std::vector<model::DefaultKey> supplies) {
    return Edit{.text = std::move(text), .start = at, .end = at, .site = at, .supplies = std::move(supplies)};
  }

  // The run ended on `path` having changed since it was read, and left it
  // as `text`, with no temporary file.
  void expect_refused_as_changed(const Captured& run, const fs::path& path, const std::string& text) const {
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error(),
              fmt::format("could not fix {}: the file changed after it was checked", path.string()));
    EXPECT_EQ(read(path), text);
    EXPECT_TRUE(leftovers().empty());
  }

  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename().string().starts_with(".brevant-")) names.push_back(entry.path().filename().string());
    }
    return names;
  }

  brevant::testing::TempTree tree_;
  fs::path dir_ = tree_.root();
};

// m.f loses its default b only if every call passes b: c.py's call would,
// but c.py's own edit breaks it, so c.py stays as it is, calling f(1), and
// b's default must stay too. n.py's call is still rewritten.
TEST_F(ApplyFixPlanTest, AFileThatWouldNotParseKeepsTheDefaultsItsCallsNeed) {
  fs::path m = write("m.py", R"py(def f(a, b=2):
    return a
)py");
  fs::path c = write("c.py", R"py(def g(x=1, y=2):
    pass
f(1)
)py");
  fs::path n = write("n.py", "f(1)\n");
  report::Diagnostic m_default = default_at(m, "=2");
  model::DefaultKey b_key{m, m_default.fix->start, m_default.fix->end};
  std::vector<report::Diagnostic> diagnostics = {default_at(c, "=2"), m_default};
  CallSitePlan plan;
  plan.edits_by_path[c].push_back(insertion(", b=2", 28, {b_key}));
  plan.edits_by_path[n].push_back(insertion(", b=2", 3, {b_key}));

  Captured run = run_captured(false, report::OutputFormat::Concise, diagnostics, plan, dir_);
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_EQ(*run.result, 1);
  EXPECT_EQ(run.err, fmt::format("warning: left {} unfixed: the result would not have parsed (parameter without a "
                                 "default follows parameter with a default at line 1, column 12). This is a bug in "
                                 "brevant; please report it.\n",
                                 c.string()));
  EXPECT_EQ(run.out, fmt::format("{0}:1:13: BRV001 a default\n{1}:1:11: BRV001 a default\n"
                                 "Found 2 errors (0 fixed, 2 remaining).\nUpdated 1 call site.\n",
                                 c.string(), m.string()));
  EXPECT_EQ(read(m), R"py(def f(a, b=2):
    return a
)py");
  EXPECT_EQ(read(c), R"py(def g(x=1, y=2):
    pass
f(1)
)py");
  EXPECT_EQ(read(n), "f(1, b=2)\n");
  EXPECT_TRUE(leftovers().empty());
}

// c.py's call f(b=5) relies on a's default alone. When c.py cannot take its
// edits, a keeps its default, and so must b, or m.py would read
// `def f(a=1, b)`; a dataclass keeping a field default makes a subclass keep
// its positional ones (the rules come from the index).
TEST_F(ApplyFixPlanTest, DefaultsKeptForAnUnfixedFileKeepTheirCompanions) {
  fs::path m = write("m.py", R"py(def f(a=1, b=2):
    return a, b
)py");
  fs::path c = write("c.py", R"py(def g(x=1, y=2):
    pass
f(b=5)
)py");
  report::Diagnostic a_default = default_at(m, "=1");
  report::Diagnostic b_default = default_at(m, "=2");
  model::DefaultKey a_key{m, a_default.fix->start, a_default.fix->end};
  model::DefaultKey b_key{m, b_default.fix->start, b_default.fix->end};
  model::DefaultKey sub_key{dir_ / "sub.py", 40, 42};
  std::vector<report::Diagnostic> diagnostics = {default_at(c, "=2"), a_default, b_default};
  CallSitePlan plan;
  plan.edits_by_path[c].push_back(insertion("a=1, ", 28, {a_key}));
  plan.veto_rules = {VetoRule{.triggers = {a_key, b_key}, .implied = {a_key, b_key, sub_key}}};

  Captured run = run_captured(false, report::OutputFormat::Concise, diagnostics, plan, dir_);
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_EQ(read(m), R"py(def f(a=1, b=2):
    return a, b
)py");
  EXPECT_EQ(read(c), R"py(def g(x=1, y=2):
    pass
f(b=5)
)py");
  EXPECT_TRUE(run.out.ends_with("Found 3 errors (0 fixed, 3 remaining).\n")) << run.out;
  EXPECT_TRUE(run.err.starts_with(fmt::format("warning: left {} unfixed", c.string()))) << run.err;
  EXPECT_EQ(run.err.find(m.string()), std::string::npos) << run.err;  // m.py itself stays fixable
  std::set<model::DefaultKey> vetoed = {a_key};
  close_vetoes(plan.veto_rules, vetoed);
  EXPECT_EQ(vetoed, (std::set<model::DefaultKey>{a_key, b_key, sub_key}));
}

TEST_F(ApplyFixPlanTest, CollidingEditsLeaveTheFileAlone) {
  fs::path a = write("a.py", R"py(@deco(g())
def f(x=1): pass
)py");
  std::vector<report::Diagnostic> diagnostics = {default_at(a, "=1")};
  CallSitePlan plan;
  plan.edits_by_path[a] = {Edit{.text = "lambda fn: deco(g())(fn)", .start = 1, .end = 10, .site = 1, .supplies = {}},
                           insertion("k=1", 8, {})};
  Captured run = run_captured(true, report::OutputFormat::Concise, diagnostics, plan, dir_);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(*run.result, 1);
  EXPECT_EQ(run.err, fmt::format("warning: left {} unfixed: two of its edits overlap (bytes 1..10 and 8..8). This is "
                                 "a bug in brevant; please report it.\n",
                                 a.string()));
  EXPECT_EQ(run.out, fmt::format("{}:1:19: BRV001 a default\nFound 1 error.\n", a.string()));
}

TEST_F(ApplyFixPlanTest, ATextThatNoLongerFitsItsEditsEndsTheRunUnwritten) {
  fs::path a = write("a.py", "def f(x=1): pass\n");
  fs::path b = write("b.py", "def g(y=1): pass\n");
  std::vector<report::Diagnostic> diagnostics = {default_at(a, "=1"), default_at(b, "=1")};
  write("b.py", "def g(y): pass\n");  // shortened after the check
  diagnostics[1].fix = TextRange{14, 20};
  Captured run = run_captured(false, report::OutputFormat::Full, diagnostics, {}, dir_);
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error(), fmt::format("could not fix {}: the file changed after it was checked (an edit at "
                                            "bytes 14..20 does not fit its text)",
                                            b.string()));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read(a), "def f(x=1): pass\n");

  fs::remove(b);
  run = run_captured(false, report::OutputFormat::Full, diagnostics, {}, dir_);
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error(), fmt::format("could not read {}: No such file or directory", b.string()));
  EXPECT_EQ(read(a), "def f(x=1): pass\n");
  EXPECT_TRUE(leftovers().empty());
}

// The pass hands on the text its edits were made for: the edits go into
// that text, and a file that has changed on disk since is not written.
TEST_F(ApplyFixPlanTest, TheEditsGoIntoTheTextThePassSaw) {
  const std::string seen = R"py(def f(x=1): pass
f()
)py";
  fs::path a = write("a.py", seen);
  std::vector<report::Diagnostic> diagnostics = {default_at(a, "=1")};
  const auto call_end = static_cast<uint32_t>(seen.size() - 2);
  auto plan_for = [&] {
    CallSitePlan plan;
    plan.edits_by_path[a] = {insertion("1", call_end, {model::DefaultKey{a, 9, 11}})};
    plan.texts.emplace(a, seen);
    return plan;
  };
  Captured run = run_captured(true, report::OutputFormat::Concise, diagnostics, plan_for(), dir_);
  ASSERT_TRUE(run.result);
  EXPECT_NE(run.out.find("+f(1)\n"), std::string::npos) << run.out;

  write("a.py", R"py(def f(x=1): pass
f()  # edited since
)py");
  run = run_captured(false, report::OutputFormat::Concise, diagnostics, plan_for(), dir_);
  expect_refused_as_changed(run, a, R"py(def f(x=1): pass
f()  # edited since
)py");
}

// A file changed after the check, even where the fix ranges still fit its
// new text, is not written: the ranges are offsets into the text checked.
TEST_F(ApplyFixPlanTest, AFileChangedSinceTheCheckIsNotWritten) {
  fs::path a = write("a.py", "def f(x=1): pass\n");
  std::vector<report::Diagnostic> diagnostics = {default_at(a, "=1")};
  CallSitePlan plan;
  plan.checked_fingerprints.emplace(a, support::text_fingerprint("def f(x=1): pass\n"));
  write("a.py", "def f(x=2): pass\n");
  Captured run = run_captured(false, report::OutputFormat::Concise, diagnostics, std::move(plan), dir_);
  expect_refused_as_changed(run, a, "def f(x=2): pass\n");
}

TEST_F(ApplyFixPlanTest, DiffModePrintsDiffsThenRemainingThenWarnings) {
  fs::path a = write("a.py", "def f(x=1): pass\n");
  std::vector<report::Diagnostic> diagnostics = {default_at(a, "=1"),
                                                 report::Diagnostic{a, "kept", "BRV001", 1, 1, std::nullopt}};
  CallSitePlan plan;
  plan.skipped.push_back(model::SkippedCall{a, "h", "a reason", 3, 4});
  Captured run = run_captured(true, report::OutputFormat::Concise, diagnostics, plan, dir_);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(*run.result, 1);
  std::string shown = a.string().substr(1);
  EXPECT_EQ(run.out, fmt::format("--- a/{0}\n+++ b/{0}\n@@ -1 +1 @@\n-def f(x=1): pass\n+def f(x): pass\n"
                                 "{1}:1:1: BRV001 kept\nFound 1 error.\n",
                                 shown, a.string()));
  EXPECT_EQ(run.err, fmt::format("warning: {}:3:4: left the call to `h` alone: a reason\n", a.string()));
  EXPECT_EQ(read(a), "def f(x=1): pass\n");
}

TEST_F(ApplyFixPlanTest, SkippedCallsAloneStillReportTheCallSiteCount) {
  fs::path a = write("a.py", "x = 1  # noqa: BRV001\n");
  std::vector<report::Diagnostic> diagnostics = {report::Diagnostic{a, "unused", "BRV002", 1, 8, TextRange{5, 21}}};
  CallSitePlan plan;
  plan.skipped.push_back(model::SkippedCall{a, "h", "a reason", 1, 1});
  Captured run = run_captured(false, report::OutputFormat::Github, diagnostics, plan, dir_);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(*run.result, 0);
  EXPECT_EQ(run.out, fmt::format("::error file={},line=1,col=8,title=BRV002::unused\n", a.string()));
  EXPECT_EQ(run.err, fmt::format("Found 1 error (1 fixed, 0 remaining).\nUpdated 0 call sites.\n"
                                 "warning: {}:1:1: left the call to `h` alone: a reason\n",
                                 a.string()));
  EXPECT_EQ(read(a), "x = 1\n");
}

}  // namespace
}  // namespace brevant::fix::apply_fixes_test
