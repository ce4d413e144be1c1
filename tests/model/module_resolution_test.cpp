// The import resolver and its path helpers, on real files in a temporary tree.
#include "model/module_resolution.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/import_cache.h"
#include "temp_tree.h"

namespace brevant::model {
namespace {

namespace fs = std::filesystem;
using testing::PythonPathGuard;
using testing::TempTree;
using Strings = std::vector<std::string>;

// Pins import resolution from the path helpers upward: parent walking, name splitting, candidate
// files and suffix search run on literal paths, then whole resolutions run on real files. Each row
// of the large table builds a tree, sets PYTHONPATH, and resolves the same import through
// resolve_module_file and through resolve_module_import with and without a cache, so that the
// routes must agree on the file. Optional paths are compared as text, and the angle brackets keep
// an empty path ("<>") apart from no path ("none").
std::string show(const std::optional<fs::path>& path) { return path ? "<" + path->string() + ">" : "none"; }

// The root and the empty path have no parent, while a bare name such as mod.py has the empty path
// as its parent. Loops that climb until there is no parent depend on that difference to visit the
// current directory and still end.
TEST(ParentDirectory, EndsAtRootsAndTheEmptyPath) {
  struct Row {
    const char* path;
    const char* parent;  // nullptr: no parent
  };
  // Doubled and trailing separators and inner "." components are gone from the result: "a//b/" and
  // "a/./b" both give "a", where fs::path::parent_path would give "a//b" and "a/.". A leading "."
  // survives, and ".." counts as an ordinary component.
  const Row rows[] = {
      {"/", nullptr}, {"", nullptr},  {"mod.py", ""}, {"a/b", "a"}, {"/a", "/"},
      {"a//b/", "a"}, {"a/./b", "a"}, {"./a", "."},   {"..", ""},   {"/a/b/c.py", "/a/b"},
  };
  for (const Row& row : rows) {
    std::optional<fs::path> parent = parent_directory(row.path);
    if (row.parent == nullptr) {
      EXPECT_FALSE(parent) << row.path << " -> " << show(parent);
    } else {
      // Comparing the shown text makes spelling count: "a/." would not pass for "a".
      EXPECT_EQ(show(parent), show(fs::path(row.parent))) << row.path;
    }
  }
  // Walking up from a relative file visits "" last and stops.
  int steps = 0;
  // The three steps are "a/b", "a" and "". The bound of 10 turns a walk that never ends into a
  // failure instead of a hang.
  for (auto dir = parent_directory("a/b/m.py"); dir; dir = parent_directory(*dir)) ASSERT_LT(++steps, 10);
  EXPECT_EQ(steps, 3);
}

// A name made of dots alone splits into an empty list, not a list of empty strings, so users of
// the result must cope with having no first part.
TEST(SplitNonempty, DropsEmptyPieces) {
  EXPECT_EQ(split_nonempty(""), Strings{});
  EXPECT_EQ(split_nonempty("..."), Strings{});
  EXPECT_EQ(split_nonempty("a"), Strings{"a"});
  EXPECT_EQ(split_nonempty("a..b."), (Strings{"a", "b"}));
  EXPECT_EQ(split_nonempty(".a.b"), (Strings{"a", "b"}));
}

TEST(ComponentStrings, OneTextPerComponent) {
  // The root is a component of its own, which is what lets a suffix starting with "/" match an
  // absolute path from its very beginning.
  EXPECT_EQ(component_strings("/a//b/./c.py"), (Strings{"/", "a", "b", "c.py"}));
  // A leading "." is kept and ".." is not collapsed against the component before it, but the
  // trailing slash adds no empty component.
  EXPECT_EQ(component_strings("./a/../b/"), (Strings{".", "a", "..", "b"}));
  EXPECT_EQ(component_strings(""), Strings{});
  // The byte 0xFF is not valid UTF-8 and is replaced by U+FFFD, whose encoding is EF BF BD. The
  // conversion loses information, so the text cannot be used to reopen such a file.
  EXPECT_EQ(component_strings(fs::path(std::string("x\xff"))), Strings{"x\xEF\xBF\xBD"});
}

TEST(ModuleFileCandidates, PackageFirstAndExtensionReplaced) {
  support::PathSet checked{"/r/a/__init__.py", "/r/a.py", "/r/b.py", "/r/c.d.py"};
  EXPECT_EQ(show(module_file_candidates("/r/a", checked)), "</r/a/__init__.py>");
  EXPECT_EQ(show(module_file_candidates("/r/b", checked)), "</r/b.py>");
  // A directory named b.x gives the module b.py beside it, not b.x.py.
  EXPECT_EQ(show(module_file_candidates("/r/b.x", checked)), "</r/b.py>");
  // Only the last extension is replaced: "c.d.e" becomes "c.d.py", not "c.py".
  EXPECT_EQ(show(module_file_candidates("/r/c.d.e", checked)), "</r/c.d.py>");
  // Membership is component-wise, without canonicalisation.
  EXPECT_EQ(show(module_file_candidates("/r//./b", checked)), "</r/b.py>");
  // The ".." stays a component, so the candidate is "/r/x/../b.py", which differs from the stored
  // "/r/b.py" although both may name one file.
  EXPECT_EQ(show(module_file_candidates("/r/x/../b", checked)), "none");
  EXPECT_EQ(show(module_file_candidates("/", checked)), "none");
  EXPECT_EQ(show(module_file_candidates("", checked)), "none");
}

// The cursor keeps its place in the set between calls, so calling again with the same suffix
// yields the next match in set order. Two calls are thus enough to tell a unique match from an
// ambiguous one.
TEST(FindFileBySuffix, ResumesWhereItStopped) {
  support::PathSet checked{"/r/a/b.py", "/r/x/a/b.py", "/r/b.py", "/s/c.py"};
  CheckedFileCursor cursor(checked);
  const Strings suffix{"a", "b.py"};
  EXPECT_EQ(show(find_file_by_suffix(cursor, suffix)), "</r/a/b.py>");
  EXPECT_EQ(show(find_file_by_suffix(cursor, suffix)), "</r/x/a/b.py>");
  EXPECT_EQ(show(find_file_by_suffix(cursor, suffix)), "none");
  // An exhausted cursor may be asked again and does not start over.
  EXPECT_EQ(show(find_file_by_suffix(cursor, suffix)), "none");

  // An empty suffix fits every path, so this cursor shows the order of the set itself: after "/"
  // and "r", the component "a" sorts before "b.py".
  CheckedFileCursor all(checked);
  EXPECT_EQ(show(find_file_by_suffix(all, Strings{})), "</r/a/b.py>");
  EXPECT_EQ(show(find_file_by_suffix(all, Strings{})), "</r/b.py>");
  // Longer than any path: never matches.
  CheckedFileCursor deep(checked);
  // The suffix has seven parts and the longest path five components. Its last three parts do match
  // "/s/c.py", so a backward comparison must stop at the front of the path and report no match.
  EXPECT_EQ(show(find_file_by_suffix(deep, Strings{"q", "w", "e", "r", "/", "s", "c.py"})), "none");
}

// Every path against every suffix: the answer must be that of comparing the
// ends of `component_strings`.
TEST(FindFileBySuffix, AgreesWithComponentStrings) {
  const char* paths[] = {"/a/b.py", "./a/b.py", "a/./b.py",  "//a//b.py/", "/",          "a/../b.py",
                         ".",       "./b.py",   "/./a/b.py", "b.py",       "x\xff/b.py", ""};
  // The suffix {"", "b.py"} fits no path, since a component is never empty text. {"/", "b.py"}
  // checks that the root cannot stand in for a directory in the middle.
  const Strings suffixes[] = {{},          {"b.py"}, {"a", "b.py"},  {"/", "a", "b.py"},        {".", "a", "b.py"},
                              {"/"},       {"."},    {"..", "b.py"}, {"x\xEF\xBF\xBD", "b.py"}, {"/", "b.py"},
                              {"", "b.py"}};
  for (const char* text : paths) {
    fs::path path(text);
    Strings components = component_strings(path);
    for (const Strings& suffix : suffixes) {
      // The size test has to come first: with a suffix longer than the path, the subtraction would
      // form an iterator before the beginning.
      bool expected = components.size() >= suffix.size() &&
                      std::equal(suffix.begin(), suffix.end(), components.end() - static_cast<long>(suffix.size()));
      // A set of one path ties the answer to that path alone. For the empty path and the empty
      // suffix the found value is itself an empty path, hence the question is has_value() and not
      // whether the path is empty.
      support::PathSet one{path};
      CheckedFileCursor cursor(one);
      EXPECT_EQ(find_file_by_suffix(cursor, suffix).has_value(), expected)
          << "path `" << text << "`, suffix of " << suffix.size() << " starting `" << (suffix.empty() ? "" : suffix[0])
          << "`";
    }
  }
}

TEST(ImportCacheLookups, AnswerAsTheSetDoes) {
  // The two sets hold paths spelled without and with redundant separators or "." components. Set
  // lookup compares components, so "/r//a.py" is contained where "/r/a.py" is stored and the
  // reverse; comparing raw text would miss both.
  support::PathSet plain{"/r/a.py", "/r/b/__init__.py", "./r/c.py"};
  support::PathSet unplain{"/r//a.py", "/r/b/./__init__.py"};
  const char* queries[] = {"/r/a.py",   "/r//a.py", "/r/./a.py", "/r/a.py/",          "/r/b/__init__.py",
                           "/r/b/x.py", "./r/c.py", "r/c.py",    "/r/b//__init__.py", ""};
  for (const support::PathSet* set : {&plain, &unplain}) {
    // One cache serves all the queries on a set, so whatever earlier lookups leave in it must not
    // change later answers.
    ImportCache cache;
    for (const char* query : queries) {
      EXPECT_EQ(cache.checked_contains(*set, query), set->contains(query)) << query;
    }
    // By now the cache has been used with another set, which lacks x.py; an answer drawn from that
    // set would be false.
    support::PathSet other{"/r/x.py"};
    EXPECT_TRUE(cache.checked_contains(other, "/r//x.py"));  // another set is looked up itself
  }
}

TEST(CanonicalPath, ResolvesLinksAndKeepsWhatCannotBeResolved) {
  TempTree tree;
  // The expected value below is the path returned here, so the test also needs the tree's root to
  // contain no symbolic link.
  fs::path file = tree.write("real/m.py");
  fs::create_directory_symlink(tree / "real", tree / "link");
  EXPECT_EQ(canonical_path(tree / "link/./m.py"), file);
  // The directory "missing" does not exist, so resolution fails and the input comes back as given,
  // without the ".." being folded away.
  EXPECT_EQ(canonical_path(tree / "missing/../m.py"), tree / "missing/../m.py");
}

// One resolution in a fresh tree. Files starting with "!" exist but are not
// checked, "link->dir" makes a directory link; "{root}" in the PYTHONPATH value stands for the tree's root.
struct ResolveCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* label;
  std::vector<const char*> files;
  // Without a value the variable is unset, which is a different state from being set to an empty
  // string.
  std::optional<const char*> pythonpath;
  const char* importer;
  const char* dotted;
  // Counts the leading dots: 0 is an absolute import, 1 starts in the importer's directory, and
  // each further dot goes up one directory.
  uint32_t level;
  const char* expected;  // relative to the root, "-" for none
  bool certain = true;   // Python surely loads the answer
};

class ResolveModuleFile : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveModuleFile, Answers) {
  const ResolveCase& c = GetParam();
  TempTree tree;
  for (std::string_view file : c.files) {
    if (file.starts_with('!')) {
      // The file exists on disk but stays out of the checked set, so it can mark its directory as
      // a package without being a possible answer.
      tree.write(file.substr(1), "", false);
    } else if (size_t arrow = file.find("->"); arrow != std::string_view::npos) {
      // For "link->real" the arrow is at 4: the text from 6 on is the target and the first four
      // characters name the link.
      fs::create_directory_symlink(tree / file.substr(arrow + 2), tree / file.substr(0, arrow));
    } else {
      tree.write(file);
    }
  }
  std::optional<std::string> pythonpath;
  if (c.pythonpath) {
    pythonpath = *c.pythonpath;
    // Each round replaces one placeholder, and 6 is the length of "{root}". "{root}/a:{root}/b"
    // takes two rounds.
    for (size_t at; (at = pythonpath->find("{root}")) != std::string::npos;) {
      pythonpath->replace(at, 6, tree.root().string());
    }
  }
  // Must outlive every resolution below, as its destructor puts the former PYTHONPATH back.
  PythonPathGuard guard(pythonpath);
  std::optional<fs::path> found = resolve_module_file(c.dotted, c.level, tree / c.importer, tree.checked());
  EXPECT_EQ(tree.relative(found), c.expected);
  if (found) {
    // The answer has to be a member of the checked set, even when it was reached through a link.
    EXPECT_TRUE(tree.checked().contains(*found));
  }
  ImportCache cache;
  // The cast gives both list elements one type; a bare nullptr beside &cache would leave the
  // loop's list without a deducible type.
  for (ImportCache* with : {static_cast<ImportCache*>(nullptr), &cache}) {
    ModuleResolution resolved = resolve_module_import(c.dotted, c.level, tree / c.importer, tree.checked(), with);
    EXPECT_EQ(tree.relative(resolved.file), c.expected) << (with ? "cached" : "uncached");
    EXPECT_EQ(resolved.certain, c.certain) << (with ? "cached" : "uncached");
  }
}

const ResolveCase kResolveCases[] = {
    // Relative imports.
    {"dots_only_package_init", {"pkg/__init__.py", "pkg/mod.py", "pkg.py"}, {}, "pkg/mod.py", "", 1, "pkg/__init__.py"},
    {"dots_only_module_beside_dir", {"pkg/mod.py", "pkg.py"}, {}, "pkg/mod.py", "", 1, "pkg.py"},
    {"dots_only_nothing", {"pkg/mod.py"}, {}, "pkg/mod.py", "", 1, "-"},
    {"relative_sibling", {"pkg/__init__.py", "pkg/a.py", "pkg/b.py"}, {}, "pkg/a.py", "b", 1, "pkg/b.py"},
    {"relative_two_levels",
     {"p/__init__.py", "p/q/__init__.py", "p/q/m.py", "p/x/y.py"},
     {},
     "p/q/m.py",
     "x.y",
     2,
     "p/x/y.py"},
    {"relative_never_falls_back", {"pkg/a.py", "other/b.py"}, {"{root}/other"}, "pkg/a.py", "b", 1, "-"},
    {"relative_stub_is_never_an_answer", {"pkg/a.py", "pkg/b.pyi"}, {}, "pkg/a.py", "b", 1, "-"},
    // Absolute imports through the ancestors.
    {"package_wins_over_module", {"main.py", "a/__init__.py", "a.py"}, {}, "main.py", "a", 0, "a/__init__.py"},
    {"ancestor_skips_packages",
     {"pkg/__init__.py", "pkg/sub/__init__.py", "pkg/sub/m.py", "pkg/other.py"},
     {},
     "pkg/sub/m.py",
     "pkg.other",
     0,
     "pkg/other.py"},
    {"pyi_init_makes_a_package", {"pkg/__init__.pyi", "pkg/m.py", "pkg/x.py"}, {}, "pkg/m.py", "x", 0, "-"},
    {"unchecked_init_still_a_package", {"!pkg/__init__.py", "pkg/m.py", "pkg/x.py"}, {}, "pkg/m.py", "x", 0, "-"},
    {"two_ancestors_conflict", {"m.py", "d/m.py", "d/main.py"}, {}, "d/main.py", "m", 0, "-"},
    {"ancestor_conflict_beats_pythonpath", {"m.py", "d/m.py", "d/main.py"}, {"{root}/d"}, "d/main.py", "m", 0, "-"},
    {"unchecked_file_is_not_found", {"main.py", "!m.py"}, {}, "main.py", "m", 0, "-"},
    // PYTHONPATH.
    {"pythonpath_finds", {"src/lib/m.py", "app/main.py"}, {"{root}/src/lib"}, "app/main.py", "m", 0, "src/lib/m.py"},
    {"pythonpath_entries_conflict",
     {"a/m.py", "b/m.py", "app/main.py"},
     {"{root}/a:{root}/b"},
     "app/main.py",
     "m",
     0,
     "-"},
    {"pythonpath_same_file_twice", {"a/m.py", "app/main.py"}, {"{root}/a:{root}/a/"}, "app/main.py", "m", 0, "a/m.py"},
    {"pythonpath_conflict_leaves_ancestors",
     {"a/m.py", "b/m.py", "app/m.py", "app/main.py"},
     {"{root}/a:{root}/b"},
     "app/main.py",
     "m",
     0,
     "app/m.py"},
    {"pythonpath_and_ancestor_disagree",
     {"a/m.py", "app/m.py", "app/main.py"},
     {"{root}/a"},
     "app/main.py",
     "m",
     0,
     "-"},
    {"pythonpath_and_ancestor_agree", {"app/m.py", "app/main.py"}, {"{root}/app"}, "app/main.py", "m", 0, "app/m.py"},
    // Found only after canonicalisation: the answer is the checked (canonical) path.
    {"pythonpath_through_a_link",
     {"real/m.py", "app/main.py", "link->real"},
     {"{root}/link"},
     "app/main.py",
     "m",
     0,
     "real/m.py"},
    // Suffix fallback.
    {"suffix_package",
     {"x/a/b/__init__.py", "y/main.py", "!y/__init__.py"},
     {},
     "y/main.py",
     "a.b",
     0,
     "x/a/b/__init__.py"},
    {"suffix_module", {"x/a/b.py", "y/main.py", "!y/__init__.py"}, {}, "y/main.py", "a.b", 0, "x/a/b.py"},
    {"suffix_ambiguous", {"x/a/b.py", "z/a/b.py", "y/main.py", "!y/__init__.py"}, {}, "y/main.py", "a.b", 0, "-"},
    {"suffix_ambiguous_package_then_module",
     {"x/a/b/__init__.py", "z/a/b/__init__.py", "w/a/b.py", "y/main.py", "!y/__init__.py"},
     {},
     "y/main.py",
     "a.b",
     0,
     "w/a/b.py"},
    {"one_part_never_uses_suffix", {"x/m.py", "y/main.py", "!y/__init__.py"}, {}, "y/main.py", "m", 0, "-"},
    // Degenerate names.
    {"empty_absolute_name", {"main.py", "__init__.py"}, {}, "main.py", "", 0, "-"},
    {"dots_alone_absolute", {"main.py"}, {}, "main.py", "...", 0, "-"},
    // Names of the standard library: the checked file is a guess when the
    // module may be built in, or was found beside a script that may not be
    // the one run, or by its path ending alone.
    {"built_in_module_beside_the_script", {"main.py", "math.py"}, {}, "main.py", "math", 0, "math.py", false},
    {"built_in_module_on_pythonpath",
     {"lib/math.py", "app/main.py"},
     {"{root}/lib"},
     "app/main.py",
     "math",
     0,
     "lib/math.py",
     false},
    {"own_directory_at_the_top", {"main.py", "json.py"}, {}, "main.py", "json", 0, "json.py", true},
    {"own_directory_below_a_checked_file",
     {"main.py", "tools/report.py", "tools/json.py"},
     {},
     "tools/report.py",
     "json",
     0,
     "tools/json.py",
     false},
    {"own_directory_other_name",
     {"main.py", "tools/report.py", "tools/helper.py"},
     {},
     "tools/report.py",
     "helper",
     0,
     "tools/helper.py",
     true},
    {"ancestor_above_the_own_directory",
     {"main.py", "json.py", "tools/report.py"},
     {},
     "tools/report.py",
     "json",
     0,
     "json.py",
     true},
    {"library_package_reaches_the_top",
     {"os.py", "email/__init__.py", "email/utils.py"},
     {},
     "email/utils.py",
     "os",
     0,
     "os.py",
     true},
    {"library_package_submodule",
     {"os.py", "email/__init__.py", "email/utils.py", "email/_parseaddr.py"},
     {},
     "email/utils.py",
     "email._parseaddr",
     0,
     "email/_parseaddr.py",
     true},
    {"path_ending_of_a_library_name",
     {"main.py", "app/email/__init__.py", "app/email/utils.py"},
     {},
     "main.py",
     "email.utils",
     0,
     "app/email/utils.py",
     false},
    {"path_ending_of_another_name",
     {"main.py", "app/mylib/__init__.py", "app/mylib/util.py"},
     {},
     "main.py",
     "mylib.util",
     0,
     "app/mylib/util.py",
     true},
    {"relative_import_of_a_library_name",
     {"pkg/__init__.py", "pkg/a.py", "pkg/json.py"},
     {},
     "pkg/a.py",
     "json",
     1,
     "pkg/json.py",
     true},
    {"pythonpath_before_the_library",
     {"lib/json.py", "app/main.py"},
     {"{root}/lib"},
     "app/main.py",
     "json",
     0,
     "lib/json.py",
     true},
    {"nothing_found", {"main.py"}, {}, "main.py", "json", 0, "-", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResolveModuleFile, ::testing::ValuesIn(kResolveCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ResolveModuleFileEdges, RelativeImportAboveTheRootFindsNothing) {
  // Holding both "/m.py" and "m.py" makes the test strict: a walk that stayed at the top instead
  // of failing would find one of them.
  support::PathSet checked{"/m.py", "m.py"};
  // One dot reaches "/", and the second needs the parent of the root, which does not exist. From
  // "a/main.py" the steps are "a", then "", then nothing.
  EXPECT_FALSE(resolve_module_file("m", 2, "/main.py", checked));
  EXPECT_FALSE(resolve_module_file("m", 3, "a/main.py", checked));
  // From a relative file the empty directory is the last ancestor, "m.py" beside it.
  EXPECT_EQ(show(resolve_module_file("m", 1, "main.py", checked)), "<m.py>");
}

TEST(ResolveModuleFileEdges, PythonPathIsReadOnEveryCall) {
  TempTree tree;
  tree.write("a/m.py");
  tree.write("b/m.py");
  tree.write("app/main.py");
  PythonPathGuard guard((tree / "a").string());
  EXPECT_EQ(tree.relative(resolve_module_file("m", 0, tree / "app/main.py", tree.checked())), "a/m.py");
  // Changes the variable but not the value saved in the guard, so the destructor still restores
  // what was there before the test.
  PythonPathGuard::set((tree / "b").string());
  EXPECT_EQ(tree.relative(resolve_module_file("m", 0, tree / "app/main.py", tree.checked())), "b/m.py");
  PythonPathGuard::set(std::nullopt);
  // Neither a nor b is an ancestor of app/main.py, and a name of one part is not searched by path
  // ending, so nothing is left to find it.
  EXPECT_EQ(tree.relative(resolve_module_file("m", 0, tree / "app/main.py", tree.checked())), "-");
}

TEST(ResolveModuleFileEdges, EmptyPythonPathEntryMatchesThroughTheCurrentDirectory) {
  TempTree tree;
  tree.write("m.py");
  tree.write("app/__init__.py", "", false);
  tree.write("app/main.py");
  // The current directory belongs to the whole process, so it is saved here and put back before
  // the expectation and before the tree goes away.
  fs::path saved = fs::current_path();
  fs::current_path(tree.root());
  // The variable is set but empty, unlike with nullopt. The braces matter: with parentheses this
  // line would declare a function.
  PythonPathGuard guard{std::string()};
  auto found = resolve_module_file("m", 0, tree / "app/main.py", tree.checked());
  fs::current_path(saved);
  EXPECT_EQ(tree.relative(found), "m.py");
}

}  // namespace
}  // namespace brevant::model
