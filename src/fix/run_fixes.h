// --fix and --diff: remove the reported defaults and rewrite the calls that relied on them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

#include "report/diagnostic.h"
#include "report/output_format.h"
#include "detect/fix_records.h"
#include "support/result.h"

namespace brevant::fix {

Result<uint8_t> run_fixes(bool diff, report::OutputFormat format, const std::vector<std::filesystem::path>& files,
                          std::vector<report::Diagnostic> diagnostics, std::vector<model::FixTarget> fix_targets,
                          std::vector<model::GeneratedInitClass> generated_init_classes,
                          std::vector<model::SkippedCall> skipped_calls);

}  // namespace brevant::fix
