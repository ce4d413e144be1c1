// The whole default detection of one Python file.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "records/fix_target.h"
#include "records/hook_map.h"
#include "records/reexports_info.h"
#include "report/diagnostic.h"
#include "settings/config.h"

namespace brevant::detect {

struct FileCheckResult {
  std::vector<report::Diagnostic> diagnostics;  // ordered by line and column
  std::vector<model::FixTarget> fix_targets;
  std::vector<model::GeneratedInitClass> generated_init_classes;
  std::vector<model::SkippedCall> skipped_calls;
  // For a fix run: the fingerprint of the text checked (support::text_fingerprint).
  std::optional<uint64_t> text_fingerprint;
};

// Never fails: a text that does not parse is reported as one BRV000.
FileCheckResult check_file(const std::filesystem::path& path, std::string_view text, settings::Enforcement enforcement,
                           const std::filesystem::path& project_root, const environment::ReexportInfo& reexports,
                           const settings::FieldBaseClasses& field_base_classes, const model::HookMap& hook_map,
                           bool fixing);

}  // namespace brevant::detect
