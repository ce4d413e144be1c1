// A tree of checked Python files in a temporary directory, checked with
// fixing on, whose fix targets build the fix run's definition index; and
// readable class keys in test failures.
#pragma once
#include <filesystem>
#include <ostream>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fix/index/fix_index.h"
#include "support/source_text.h"
#include "testing/checked_index.h"
#include "testing/temp_tree.h"

namespace brevant::model {

// Readable class keys in test failures.
inline void PrintTo(const DefinitionRef& ref, std::ostream* out) { *out << ref.path.native() << ":" << ref.qualname; }

}  // namespace brevant::model

namespace brevant::fix::testing {

class CheckedTree {
 public:
  const std::filesystem::path& root() const { return tree_.root(); }

  // Writes a file and adds it to the checked files, in call order.
  std::filesystem::path add(const std::filesystem::path& relative, std::string_view text) {
    files.push_back(tree_.write(relative, text));
    return files.back();
  }

  // Runs the check on every readable file, then builds the index from its records.
  FixIndex build() const {
    brevant::testing::CheckedIndex checked(root());
    for (const auto& path : files) {
      if (auto text = support::read_source(path)) checked.check(path, *text);
    }
    return checked.build(files);
  }

  std::vector<std::filesystem::path> files;  // as collected

 private:
  brevant::testing::TempTree tree_;
};

}  // namespace brevant::fix::testing
