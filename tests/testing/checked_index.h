// Checking files as a fix run does, then building the fix run's definition
// index from the fix targets the check found.
#pragma once
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "detect/check_file.h"
#include "fix/index/fix_index.h"

namespace brevant::testing {

class CheckedIndex {
 public:
  explicit CheckedIndex(std::filesystem::path project_root) : root_(std::move(project_root)) {}

  // Checks one file with fixing on, keeps its fix records and returns its diagnostics.
  std::vector<report::Diagnostic> check(const std::filesystem::path& path, std::string_view text) {
    auto result =
        detect::check_file(path, text, settings::Enforcement::All, root_, environment::ReexportInfo(),
                           settings::FieldBaseClasses{{"pydantic.BaseModel"}, {"BaseModel"}}, model::HookMap{}, true);
    for (auto& target : result.fix_targets) targets_.push_back(std::move(target));
    for (auto& record : result.generated_init_classes) generated_.push_back(std::move(record));
    return std::move(result.diagnostics);
  }

  // The index over the files collected, in their order, from the records kept so far.
  fix::FixIndex build(const std::vector<std::filesystem::path>& files) const {
    return fix::build_fix_index(files, targets_, generated_);
  }

 private:
  std::filesystem::path root_;
  std::vector<model::FixTarget> targets_;
  std::vector<model::GeneratedInitClass> generated_;
};

}  // namespace brevant::testing
