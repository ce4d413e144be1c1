// The second half of a fix run: the deletions of the diagnostics' fix ranges
// that no call site vetoed, applying every file's edits, the re-parse check,
// then unified diffs (--diff) or the atomic write (--fix), and the reports.
#pragma once
#include <cstdint>
#include <vector>

#include "fix/fix_records.h"
#include "report/diagnostic.h"
#include "report/output_format.h"
#include "support/result.h"

namespace brevant::fix {

// `diagnostics` are all of the run's, sorted by path, line and column. Returns
// the exit status (0 or 1) or an error message for "brevant: {}".
Result<uint8_t> apply_fix_plan(bool diff, report::OutputFormat format,
                               const std::vector<report::Diagnostic>& diagnostics, CallSitePlan plan);

}  // namespace brevant::fix
