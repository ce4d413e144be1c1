// --fix and --diff: remove the reported defaults and rewrite the calls that relied on them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "fix/fix_records.h"
#include "records/fix_target.h"
#include "report/diagnostic.h"
#include "report/output_format.h"
#include "support/result.h"

namespace brevant::fix {

Result<uint8_t> run_fixes(bool diff, report::OutputFormat format, const std::vector<std::filesystem::path>& files,
                          std::vector<report::Diagnostic> diagnostics, std::vector<model::FixTarget> fix_targets,
                          std::vector<model::GeneratedInitClass> generated_init_classes,
                          std::vector<model::SkippedCall> skipped_calls,
                          std::vector<std::optional<uint64_t>> text_fingerprints = {});

// Merges the call-site pass's results (one per file of `files`, in that order;
// empty when the pass did not run) with the check's skipped calls: edits by
// file, every veto once, and the skipped calls sorted by path, line and
// column with the pass's entries first at one place.
CallSitePlan merge_file_fixes(const std::vector<std::filesystem::path>& files, std::vector<FileFix> file_fixes,
                              std::vector<model::SkippedCall> check_skipped);

}  // namespace brevant::fix
