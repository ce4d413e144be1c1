// The fix run: the index of the checked files, the call-site pass over every
// file on the worker pool, the in-order merge, then the apply step.
#include "fix/run_fixes.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "fix/apply_fixes.h"
#include "fix/class_order.h"
#include "fix/dataclass_vetoes.h"
#include "fix/fix_file.h"
#include "fix/fix_index.h"
#include "fix/veto_rules.h"
#include "support/path_order.h"
#include "support/worker_pool.h"

namespace brevant::fix {

namespace fs = std::filesystem;

CallSitePlan merge_file_fixes(const std::vector<fs::path>& files, std::vector<FileFix> file_fixes,
                              std::vector<model::SkippedCall> check_skipped) {
  CallSitePlan plan;
  for (size_t i = 0; i < file_fixes.size() && i < files.size(); ++i) {
    FileFix& fix = file_fixes[i];
    if (!fix.edits.empty()) {
      auto& edits = plan.edits_by_path[files[i]];
      std::move(fix.edits.begin(), fix.edits.end(), std::back_inserter(edits));
    }
    std::move(fix.skipped.begin(), fix.skipped.end(), std::back_inserter(plan.skipped));
    plan.vetoed.merge(fix.vetoed);
  }
  std::move(check_skipped.begin(), check_skipped.end(), std::back_inserter(plan.skipped));
  // Stable, so that at one place the pass's entries (in file order) stay
  // ahead of the check's.
  std::stable_sort(plan.skipped.begin(), plan.skipped.end(),
                   [](const model::SkippedCall& a, const model::SkippedCall& b) {
                     if (auto c = support::compare_paths(a.path, b.path); c != 0) return c < 0;
                     if (a.line != b.line) return a.line < b.line;
                     return a.column < b.column;
                   });
  return plan;
}

Result<uint8_t> run_fixes(bool diff, report::OutputFormat format, const std::vector<fs::path>& files,
                          std::vector<report::Diagnostic> diagnostics, std::vector<model::FixTarget> fix_targets,
                          std::vector<model::GeneratedInitClass> generated_init_classes,
                          std::vector<model::SkippedCall> skipped_calls) {
  std::vector<FileFix> file_fixes;
  std::vector<VetoRule> veto_rules;
  {
    // The index lives only for the pass; the jobs share it read-only.
    FixIndex fix_index = build_fix_index(files, std::move(fix_targets), generated_init_classes);
    generated_init_classes.clear();
    if (fix_index.has_targets()) {
      fix_index.index.class_orders = compute_class_orders(fix_index.index);
      const DirectSubclasses subclasses = direct_subclasses(fix_index.index);
      const FixContext context{fix_index.canonical_paths, fix_index.index, fix_index.canonical_files, &subclasses,
                               fix_index.import_cache.get()};
      file_fixes = support::parallel_map(files, [&](const fs::path& path) { return fix_file(path, context); });
      veto_rules = build_veto_rules(fix_index.index);
    }
  }
  CallSitePlan plan = merge_file_fixes(files, std::move(file_fixes), std::move(skipped_calls));
  plan.veto_rules = std::move(veto_rules);
  return apply_fix_plan(diff, format, diagnostics, std::move(plan));
}

}  // namespace brevant::fix
