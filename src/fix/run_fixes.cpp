// The fix run without the call-site pass: nothing is indexed and no call is
// rewritten yet, so every fix range that the check reported (removed defaults
// and unused suppression directives) becomes a deletion, and the check's own
// skipped calls are reported.
#include "fix/run_fixes.h"

#include <algorithm>

#include "fix/apply_fixes.h"

namespace brevant::fix {

Result<uint8_t> run_fixes(bool diff, report::OutputFormat format, const std::vector<std::filesystem::path>&,
                          std::vector<report::Diagnostic> diagnostics, std::vector<model::FixTarget>,
                          std::vector<model::GeneratedInitClass>, std::vector<model::SkippedCall> skipped_calls) {
  CallSitePlan plan;
  plan.skipped = std::move(skipped_calls);
  std::stable_sort(plan.skipped.begin(), plan.skipped.end(), [](const model::SkippedCall& a, const model::SkippedCall& b) {
    if (auto c = support::compare_paths(a.path, b.path); c != 0) return c < 0;
    return std::pair(a.line, a.column) < std::pair(b.line, b.column);
  });
  return apply_fix_plan(diff, format, diagnostics, std::move(plan));
}

}  // namespace brevant::fix
