// The per-file job of the run driver.
#include "cli/run.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/source_text.h"
#include "testing/temp_tree.h"

namespace brevant::cli {
namespace {

namespace fs = std::filesystem;

// Runs run_file_check on single files in a temporary tree, with settings filled in by hand rather
// than read from a project. One test covers input that cannot be read, which has to come back as
// an ordinary diagnostic in the result; the other covers the text fingerprint. The third argument
// tells a fix run from a plain check.
TEST(RunFileCheck, UnreadableFileIsOneDiagnosticUnlessEnforcementIsNone) {
  brevant::testing::TempTree tree;
  const fs::path& dir = tree.root();
  fs::path bad = tree.write("bad.py", "x = '\xFF'\n");

  settings::FileSettings settings;
  settings.project_root = dir;
  // The shared pointers start out null, so each gets an object, empty here, before the settings
  // are used.
  settings.reexports = std::make_shared<const environment::ReexportInfo>();
  settings.field_base_classes = std::make_shared<const settings::FieldBaseClasses>();
  model::HookMap hooks;

  // Two ways to fail: the byte 0xFF cannot occur in UTF-8, and missing.py is not there. Both have
  // to give the same kind of result.
  for (const fs::path& path : {bad, dir / "missing.py"}) {
    settings.enforcement = settings::Enforcement::None;
    auto skipped = run_file_check(path, settings, false, hooks);
    EXPECT_TRUE(skipped.diagnostics.empty() && skipped.fix_targets.empty()) << path;

    for (settings::Enforcement enforcement : {settings::Enforcement::All, settings::Enforcement::Private}) {
      settings.enforcement = enforcement;
      auto result = run_file_check(path, settings, true, hooks);
      ASSERT_EQ(result.diagnostics.size(), 1u) << path;
      const report::Diagnostic& d = result.diagnostics.front();
      EXPECT_EQ(d.path, path);
      EXPECT_EQ(d.code, "BRV000");
      // With no text to point into, the diagnostic sits at the first line and column.
      EXPECT_EQ(d.line, 1u);
      EXPECT_EQ(d.column, 1u);
      EXPECT_FALSE(d.fix.has_value());
      EXPECT_TRUE(d.message.starts_with("could not read " + path.string() + ": ")) << d.message;
      EXPECT_TRUE(result.fix_targets.empty() && result.generated_init_classes.empty() && result.skipped_calls.empty());
    }
  }
}

// A fix run carries the fingerprint of the text each file was checked in, as
// read (a byte-order mark dropped); a check has no use for it.
TEST(RunFileCheck, AFixRunFingerprintsTheTextChecked) {
  brevant::testing::TempTree tree;
  const fs::path& dir = tree.root();
  fs::path file = tree.write("m.py",
                             "\xEF\xBB\xBF"
                             "def f(a, b=1):\n    return a\n");

  settings::FileSettings settings;
  settings.project_root = dir;
  settings.reexports = std::make_shared<const environment::ReexportInfo>();
  settings.field_base_classes = std::make_shared<const settings::FieldBaseClasses>();
  settings.enforcement = settings::Enforcement::All;
  model::HookMap hooks;

  EXPECT_FALSE(run_file_check(file, settings, false, hooks).text_fingerprint.has_value());
  auto fixing = run_file_check(file, settings, true, hooks);
  EXPECT_EQ(fixing.diagnostics.size(), 1u);
  // The expected text starts at def, without the three bytes of the mark, so a fingerprint over
  // the raw file would not match.
  EXPECT_EQ(fixing.text_fingerprint, support::text_fingerprint(R"py(def f(a, b=1):
    return a
)py"));
}

}  // namespace
}  // namespace brevant::cli
