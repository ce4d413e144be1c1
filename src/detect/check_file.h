// The whole default detection of one Python file.
#pragma once
#include <filesystem>
#include <string_view>
#include <vector>

#include "cli/config.h"
#include "cli/diagnostic.h"
#include "detect/fix_records.h"
#include "environment/hook_map.h"
#include "environment/reexports_info.h"

namespace brevant::detect {

struct FileCheckResult {
  std::vector<cli::Diagnostic> diagnostics;  // ordered by line and column
  std::vector<FixTarget> fix_targets;
  std::vector<GeneratedInitClass> generated_init_classes;
  std::vector<SkippedCall> skipped_calls;
};

// Never fails: a text that does not parse is reported as one BRV000.
FileCheckResult check_file(const std::filesystem::path& path, std::string_view text, cli::Enforcement enforcement,
                           const std::filesystem::path& project_root, const environment::ReexportInfo& reexports,
                           const cli::FieldBaseClasses& field_base_classes, const environment::HookMap& hook_map,
                           bool fixing);

}  // namespace brevant::detect
