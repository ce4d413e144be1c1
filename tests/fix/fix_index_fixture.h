// A tree of checked Python files in a temporary directory, checked with
// fixing on, whose fix targets build the fix run's definition index; and
// readable class keys in test failures.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "detect/check_file.h"
#include "fix/fix_index.h"
#include "support/source_text.h"

namespace brevant::model {

// Readable class keys in test failures.
inline void PrintTo(const DefinitionRef& ref, std::ostream* out) { *out << ref.path.native() << ":" << ref.qualname; }

}  // namespace brevant::model

namespace brevant::fix::testing {

class CheckedTree {
 public:
  CheckedTree() {
    std::random_device seed;
    root_ = std::filesystem::temp_directory_path() / fmt::format("brevant-fix-{}-{:x}", ::getpid(), seed());
    std::filesystem::create_directories(root_);
    root_ = std::filesystem::canonical(root_);
  }
  ~CheckedTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  CheckedTree(const CheckedTree&) = delete;
  CheckedTree& operator=(const CheckedTree&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // Writes a file and adds it to the checked files, in call order.
  std::filesystem::path add(const std::filesystem::path& relative, std::string_view text) {
    std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    files.push_back(path);
    return path;
  }

  // Runs the check on every readable file, then builds the index from its records.
  FixIndex build() const {
    std::vector<model::FixTarget> targets;
    std::vector<model::GeneratedInitClass> generated;
    for (const auto& path : files) {
      auto text = support::read_source(path);
      if (!text) continue;
      auto result = detect::check_file(path, *text, settings::Enforcement::All, root_, environment::ReexportInfo(),
                                       settings::FieldBaseClasses{{"pydantic.BaseModel"}, {"BaseModel"}},
                                       model::HookMap{}, true);
      for (auto& target : result.fix_targets) targets.push_back(std::move(target));
      for (auto& record : result.generated_init_classes) generated.push_back(std::move(record));
    }
    return build_fix_index(files, std::move(targets), generated);
  }

  std::vector<std::filesystem::path> files;  // as collected

 private:
  std::filesystem::path root_;
};

}  // namespace brevant::fix::testing
