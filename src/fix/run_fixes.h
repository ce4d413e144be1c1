// --fix and --diff: remove the reported defaults and rewrite the calls that relied on them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

#include "cli/diagnostic.h"
#include "cli/output_format.h"
#include "detect/fix_records.h"
#include "support/result.h"

namespace brevant::fix {

Result<uint8_t> run_fixes(bool diff, cli::OutputFormat format, const std::vector<std::filesystem::path>& files,
                          std::vector<cli::Diagnostic> diagnostics, std::vector<detect::FixTarget> fix_targets,
                          std::vector<detect::GeneratedInitClass> generated_init_classes,
                          std::vector<detect::SkippedCall> skipped_calls);

}  // namespace brevant::fix
