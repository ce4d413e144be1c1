// Running the call-site pass on small fixture trees: the check supplies the
// fix targets, they are registered in an index as the fix run does, every
// file goes through fix_file, and the edits and deletions are applied as the
// fix run applies them.
#pragma once
#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fix/apply/edit_apply.h"
#include "fix/index/exception_vetoes.h"
#include "fix/index/fix_index.h"
#include "fix/index/index_access.h"
#include "fix/index/iterator_vetoes.h"
#include "fix/index/metaclass_vetoes.h"
#include "fix/index/veto_rules.h"
#include "fix/pass/fix_file.h"
#include "support/path_order.h"
#include "testing/checked_index.h"
#include "testing/run_command.h"
#include "testing/temp_tree.h"

namespace brevant::fix::testing {

struct Outcome {
  std::map<std::string, std::string> files;  // relative path -> text after the fix
  std::vector<std::string> warnings;         // "path:line:col callee: reason"
  std::vector<Edit> edits;                   // of every file, in file order
};

class FixtureTree {
 public:
  explicit FixtureTree(std::map<std::string, std::string> files) : files_(std::move(files)) {
    for (const auto& [relative, text] : files_) tree_.write(relative, text);
  }

  const std::filesystem::path& root() const { return tree_.root(); }

  // Registers every fix target of the check and runs the pass on each file.
  Outcome fix() {
    const std::filesystem::path& dir = tree_.root();
    std::vector<std::filesystem::path> paths;
    brevant::testing::CheckedIndex checked(dir);
    std::vector<std::pair<std::string, report::Diagnostic>> diagnostics;
    for (const auto& [relative, text] : files_) {
      const auto path = dir / relative;
      paths.push_back(path);
      for (auto& d : checked.check(path, text)) diagnostics.emplace_back(relative, std::move(d));
    }
    FixIndex built = checked.build(paths);
    const auto& canonical_paths = built.canonical_paths;
    const auto& canonical_files = built.canonical_files;
    const auto& index = built.index;
    const FixContext context{canonical_paths, index, canonical_files};
    Outcome out;
    std::map<std::string, std::vector<Edit>> edits;
    std::set<model::DefaultKey> vetoed;
    keep_iterator_method_defaults(index, vetoed);
    keep_metaclass_defaults(index, vetoed);
    keep_rebuilt_exception_defaults(index, vetoed);
    for (const auto& [relative, text] : files_) {
      FileFix fix = fix_file(dir / relative, context);
      for (const Edit& e : fix.edits) out.edits.push_back(e);
      edits[relative] = fix.edits;
      for (const auto& s : fix.skipped) {
        out.warnings.push_back(fmt::format("{}:{}:{} {}: {}", relative, s.line, s.column, s.callee, s.reason));
      }
      vetoed.insert(fix.vetoed.begin(), fix.vetoed.end());
    }
    close_vetoes(build_veto_rules(index), vetoed);
    for (const auto& [relative, d] : diagnostics) {
      if (!d.fix) continue;
      if (vetoed.contains(model::DefaultKey{dir / relative, d.fix->start, d.fix->end})) continue;
      edits[relative].push_back(Edit{"", d.fix->start, d.fix->end, d.fix->start, {}, d.fix_kept});
    }
    // As the fix run applies them: a file whose edits cannot all be applied
    // stays as it is.
    for (const auto& [relative, text] : files_) {
      EditOutcome applied = apply_edits(text, edits[relative]);
      const auto* edited = std::get_if<EditedText>(&applied);
      if (edited == nullptr) ADD_FAILURE() << relative << ": its edits cannot be applied";
      out.files[relative] = edited == nullptr ? text : edited->text;
    }
    return out;
  }

 private:
  brevant::testing::TempTree tree_;
  std::map<std::string, std::string> files_;
};

using brevant::testing::run_python;

// The expected text of a file that the fix must leave as it was: a refused
// rewrite names its fixture once, and expect_fix compares with the input.
inline const std::string kUnchanged = "<the file's text before the fix>";

// Fixes the tree, then checks the new texts of the files named in `expected`
// (kUnchanged: the text in `files`) and the warnings; with `runs`, main.py
// must print the same with Python before and after the fix.
inline void expect_fix(const std::map<std::string, std::string>& files,
                       const std::map<std::string, std::string>& expected, const std::vector<std::string>& warnings,
                       bool runs = true) {
  FixtureTree tree(files);
  const std::string before = runs ? run_python(tree.root()) : "";
  Outcome out = tree.fix();
  for (const auto& [path, text] : expected) {
    EXPECT_EQ(out.files[path], text == kUnchanged ? files.at(path) : text) << path;
  }
  EXPECT_EQ(out.warnings, warnings);
  if (runs) {
    FixtureTree after(out.files);
    EXPECT_EQ(run_python(after.root()), before);
  }
}

// A fixture tree and what main.py must read after the fix, for the tables of
// the tests that compare main.py alone.
struct MainCase {
  const char* name;
  std::map<std::string, std::string> files;
  std::string fixed_main;
  std::vector<std::string> warnings;
  bool runs = true;
};

// A fixture tree and the files compared after the fix.
struct TreeCase {
  const char* name;
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> fixed;
  std::vector<std::string> warnings;
};

inline void PrintTo(const MainCase& c, std::ostream* os) { *os << c.name; }
inline void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

}  // namespace brevant::fix::testing
