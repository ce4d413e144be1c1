// Configuration discovery, project settings, per-file enforcement and the settings listing.
#include "cli/settings.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/temp_tree.h"

namespace brevant::cli {
namespace {

namespace fs = std::filesystem;

// Builds small project trees on disk and follows configuration from discovery to the listing.
// discover_config walks up from a file to the pyproject.toml that governs it,
// load_project_settings turns that into project settings, and resolve_enforcement combines those
// with flags for one file; build_file_settings gives the result for a whole list. The caches
// belong to the caller, so passing the same one again is what lets calls share answers. A fresh
// fixture, and so a fresh tree, is made for each test.
class SettingsTest : public ::testing::Test {
 protected:
  // Returns the path of the new file, so a call can be handed straight to the function under test.
  fs::path write(const std::string& rel, const std::string& text = "") { return tree_.write(rel, text); }

  brevant::testing::TempTree tree_;
  // Has to stay below tree_: members are initialised in the order of declaration, and this one
  // reads tree_.
  const fs::path dir_ = tree_.root();
};

TEST_F(SettingsTest, TheNearestTableGovernsAndEveryVisitedDirectoryIsCached) {
  write("proj/pyproject.toml", "[tool.brevant]\n");
  write("proj/sub/pyproject.toml", "[project]\nname = 'x'\n");  // no table: does not govern
  write("proj/sub/tool_num/pyproject.toml", "tool = 1\n");      // "tool" not a table: goes on up
  fs::path file = write("proj/sub/tool_num/pkg/a.py");
  DiscoveryCache cache;
  auto found = discover_config(file, cache);
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(*found, dir_ / "proj" / "pyproject.toml");
  // The walk starts in pkg, which has no pyproject.toml yet, passes tool_num and sub, whose files
  // do not govern, and ends in proj. All four directories are stored with the final answer, not
  // just the one where it was found.
  for (const char* d : {"proj", "proj/sub", "proj/sub/tool_num", "proj/sub/tool_num/pkg"}) {
    auto it = cache.find(dir_ / d);
    ASSERT_NE(it, cache.end()) << d;
    EXPECT_EQ(it->second, dir_ / "proj" / "pyproject.toml") << d;
  }
  // A cached answer is used as it is: even a file that appears later is not read.
  write("proj/sub/tool_num/pkg/pyproject.toml", "not toml at all");
  // b.py is not on disk; the cached answer for its directory is enough.
  auto again = discover_config(dir_ / "proj/sub/tool_num/pkg/b.py", cache);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, dir_ / "proj" / "pyproject.toml");
}

TEST_F(SettingsTest, ABrokenPyprojectOnTheWayUpEndsTheRunOneAboveIsNeverRead) {
  write("pyproject.toml", "this is [ not toml");
  write("proj/pyproject.toml", "[tool.brevant]\n");
  write("proj/mid/pyproject.toml", "x = = 1\n");
  DiscoveryCache cache;
  // The walk meets the broken file in mid first and ends with its error, although a good table
  // lies one level up.
  auto found = discover_config(write("proj/mid/a.py"), cache);
  ASSERT_FALSE(found.has_value());
  std::string prefix = "could not parse " + (dir_ / "proj/mid/pyproject.toml").string() + ": ";
  EXPECT_TRUE(found.error().starts_with(prefix)) << found.error();
  EXPECT_NE(found.error().find("line 1"), std::string::npos) << found.error();

  // The same cache is used after the failure, so a failed walk must not leave an entry that spoils
  // later lookups. The broken file at the top is not reached, because proj already governs.
  auto above = discover_config(write("proj/b.py"), cache);
  ASSERT_TRUE(above.has_value()) << above.error();
  EXPECT_EQ(*above, dir_ / "proj" / "pyproject.toml");
}

TEST_F(SettingsTest, ProjectSettingsErrorsAndSharing) {
  fs::path bad = write("bad/pyproject.toml", "[tool.brevant]\nprivate-only = \"yes\"\n");
  ProjectCache cache;
  auto r = load_project_settings(bad, cache);
  ASSERT_FALSE(r.has_value());
  // The reader's message is kept whole, with its `in` line and closing newline, behind a prefix
  // that names the file.
  EXPECT_EQ(r.error(), "invalid [tool.brevant] in " + bad.string() +
                           ": invalid type: string \"yes\", expected a boolean\nin `private-only`\n");

  // Unlike the error above, a pattern error comes back without the name of the file.
  fs::path pattern = write("pat/pyproject.toml", "[tool.brevant.per-file-enforcement]\n\"!\" = \"none\"\n");
  EXPECT_EQ(load_project_settings(pattern, cache).error(), "per-file enforcement pattern must not be empty");

  // Discovery would pass over such a file, but loading it directly is an error and does not fall
  // back to defaults.
  fs::path gone = write("gone/pyproject.toml", "[project]\n");
  EXPECT_EQ(load_project_settings(gone, cache).error(), gone.string() + " does not contain [tool.brevant]");

  fs::path good = write("good/pyproject.toml", "[tool.brevant]\nfield-base-classes = [\"a.B\"]\n");
  auto first = load_project_settings(good, cache);
  // With the same cache this has to give the same base class object as the first call; the
  // comparison below is of pointers, not of content.
  auto second = load_project_settings(good, cache);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->project_root, dir_ / "good");
  EXPECT_EQ(first->field_base_classes, second->field_base_classes);  // shared, not rebuilt
  EXPECT_EQ(first->field_base_classes->names, std::vector<std::string>{"a.B"});
}

TEST_F(SettingsTest, ResolvesEnforcementFromPatternsConfigAndFlags) {
  struct Case {
    const char* table;  // lines of [tool.brevant]
    const char* file;   // below the project root
    bool private_only;
    settings::Enforcement expected;
  };
  using enum settings::Enforcement;
  const char* pfe = "[tool.brevant.per-file-enforcement]\n";
  const Case cases[] = {
      {"\"tests/*\" = \"none\"", "tests/unit/test_a.py", false, None},  // a star crosses "/"
      {"\"test_*.py\" = \"none\"", "deep/er/test_x.py", false, None},   // no "/": the file name
      {"\"tests/*\" = \"none\"", "other/tests/a.py", false, All},       // relative to the root
      {"\"!src/**\" = \"none\"", "lib/a.py", false, None},
      {"\"!src/**\" = \"none\"", "src/a.py", false, All},
      {"\"*.py\" = \"none\"\n\"api/*.py\" = \"private\"", "api/x.py", false, Private},  // more specific
      {"\"a?.py\" = \"none\"\n\"?b.py\" = \"private\"", "ab.py", false, None},          // greater text
      {"\"x.py\" = \"none\"\n\"x.py*\" = \"private\"", "x.py", false, Private},         // prefix is smaller
      {"\"*.py\" = \"none\"", "x.py", true, None},
      {"\"*.py\" = \"all\"", "x.py", true, Private},
      {"\"*.txt\" = \"none\"", "x.py", false, All},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A root of its own for each case keeps one case's patterns away from the next.
    const std::string root = fmt::format("p{}", n++);
    fs::path pyproject = write(fmt::format("{}/pyproject.toml", root), fmt::format("{}{}\n", pfe, c.table));
    fs::path file = write(fmt::format("{}/{}", root, c.file));
    ProjectCache cache;
    auto project = load_project_settings(pyproject, cache);
    ASSERT_TRUE(project.has_value()) << project.error();
    // The private-only flag narrows All to Private but does not touch None, so a file that a
    // pattern exempts stays exempt.
    auto resolved = resolve_enforcement(file, *project, c.private_only, false);
    EXPECT_EQ(resolved.enforcement, c.expected) << c.table << " :: " << c.file;
  }

  fs::path pyproject = write("cfg/pyproject.toml", "[tool.brevant]\nprivate-only = true\nrespect-reexports = true\n");
  ProjectCache cache;
  auto project = load_project_settings(pyproject, cache);
  ASSERT_TRUE(project.has_value());
  // Both closing arguments are false, so Private and the re-export switch can only come from the
  // table.
  auto resolved = resolve_enforcement(write("cfg/a.py"), *project, false, false);
  EXPECT_EQ(resolved.enforcement, Private);
  EXPECT_TRUE(resolved.respect_reexports);
}

TEST_F(SettingsTest, BuildsSettingsPerFileAndListsThem) {
  write("proj/pyproject.toml",
        "[tool.brevant]\nfield-base-classes = []\n[tool.brevant.per-file-enforcement]\n\"gen_*.py\" = \"none\"\n");
  write("proj/gen_a.py");
  write("proj/b.py");
  write("loose/c.py");
  std::vector<fs::path> files = {dir_ / "proj/gen_a.py", dir_ / "proj/b.py", dir_ / "loose/c.py"};
  Cli cli;
  cli.respect_reexports = true;
  // dir_ serves as the project root where no table governs: loose/c.py gets it together with the
  // default base class, while the two files under proj get proj. The re-export switch is set by
  // the command line alone and reaches all three.
  auto settings = build_file_settings(files, cli, dir_);
  ASSERT_TRUE(settings.has_value()) << settings.error();
  ASSERT_EQ(settings->size(), 3u);
  EXPECT_EQ((*settings)[0].field_base_classes, (*settings)[1].field_base_classes);
  std::string d = dir_.string();
  // Blocks follow the order of the input, each with the path and then four indented settings. An
  // explicit empty list prints as [], which keeps it apart from the default.
  EXPECT_EQ(format_settings(files, *settings), d + "/proj/gen_a.py\n  project-root = " + d +
                                                   "/proj\n  enforcement = none\n  respect-reexports = true\n"
                                                   "  field-base-classes = []\n" +
                                                   d + "/proj/b.py\n  project-root = " + d +
                                                   "/proj\n  enforcement = all\n  respect-reexports = true\n"
                                                   "  field-base-classes = []\n" +
                                                   d + "/loose/c.py\n  project-root = " + d +
                                                   "\n  enforcement = all\n  respect-reexports = true\n"
                                                   "  field-base-classes = [\"pydantic.BaseModel\"]\n");
  // The pointer has to be set even when there are no names, so that no names means an empty object
  // and not null.
  for (const auto& s : *settings) {
    ASSERT_TRUE(s.reexports);
    EXPECT_TRUE(s.reexports->names.empty());
  }

  // A path that cannot be resolved fails the call as a whole and is not dropped from the result.
  auto missing = build_file_settings({dir_ / "nope.py"}, cli, dir_);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("could not resolve " + (dir_ / "nope.py").string() + ": "))
      << missing.error();
}

TEST(QuoteNames, WrapsWithoutEscaping) {
  // Quotes inside a name stay bare, so the result cannot in general be read back as a quoted
  // string.
  EXPECT_EQ(quote_names({"a.B", "say \"hi\""}), (std::vector<std::string>{"\"a.B\"", "\"say \"hi\"\""}));
}

}  // namespace
}  // namespace brevant::cli
