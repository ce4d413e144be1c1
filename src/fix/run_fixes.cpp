// The fix run: the index of the checked files, the call-site pass over every
// file on the worker pool, the in-order merge, then the apply step.
#include "fix/run_fixes.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>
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

namespace {

// Sorted by path, line and column, stably, so that at one place the pass's
// entries (in file order) stay ahead of the check's. There are many entries
// but few paths: each distinct path is ranked once, and the entries are
// ordered by rank.
std::vector<model::SkippedCall> sorted_skipped_calls(std::vector<model::SkippedCall> skipped) {
  std::unordered_map<std::string_view, uint32_t> path_ids;
  std::vector<std::string_view> paths;
  std::vector<uint32_t> path_of(skipped.size());
  for (size_t i = 0; i < skipped.size(); ++i) {
    auto [it, added] = path_ids.try_emplace(skipped[i].path.native(), static_cast<uint32_t>(paths.size()));
    if (added) paths.push_back(it->first);
    path_of[i] = it->second;
  }
  // Paths that compare equal share a rank.
  std::vector<uint32_t> by_order(paths.size());
  for (uint32_t i = 0; i < by_order.size(); ++i) by_order[i] = i;
  std::sort(by_order.begin(), by_order.end(),
            [&](uint32_t a, uint32_t b) { return support::compare_paths(paths[a], paths[b]) < 0; });
  std::vector<uint32_t> rank(paths.size());
  for (size_t i = 0; i < by_order.size(); ++i) {
    const bool tied = i > 0 && support::compare_paths(paths[by_order[i - 1]], paths[by_order[i]]) == 0;
    rank[by_order[i]] = tied ? rank[by_order[i - 1]] : static_cast<uint32_t>(i);
  }
  std::vector<uint32_t> order(skipped.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const model::SkippedCall& x = skipped[a];
    const model::SkippedCall& y = skipped[b];
    return std::tie(rank[path_of[a]], x.line, x.column, a) < std::tie(rank[path_of[b]], y.line, y.column, b);
  });
  std::vector<model::SkippedCall> sorted;
  sorted.reserve(skipped.size());
  for (uint32_t i : order) sorted.push_back(std::move(skipped[i]));
  return sorted;
}

}  // namespace

CallSitePlan merge_file_fixes(const std::vector<fs::path>& files, std::vector<FileFix> file_fixes,
                              std::vector<model::SkippedCall> check_skipped) {
  CallSitePlan plan;
  size_t skipped_count = check_skipped.size();
  for (const FileFix& fix : file_fixes) skipped_count += fix.skipped.size();
  plan.skipped.reserve(skipped_count);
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
  plan.skipped = sorted_skipped_calls(std::move(plan.skipped));
  return plan;
}

Result<uint8_t> run_fixes(bool diff, report::OutputFormat format, const std::vector<fs::path>& files,
                          std::vector<report::Diagnostic> diagnostics, std::vector<model::FixTarget> fix_targets,
                          std::vector<model::GeneratedInitClass> generated_init_classes,
                          std::vector<model::SkippedCall> skipped_calls) {
  std::vector<FileFix> file_fixes;
  std::vector<VetoRule> veto_rules;
  // Freeing the index's many small nodes takes a while: a thread of its own
  // does it beside the steps after the pass, and is joined on return.
  std::jthread freeing;
  {
    // The index lives only for the pass; the jobs share it read-only.
    FixIndex fix_index = build_fix_index(files, std::move(fix_targets), generated_init_classes);
    generated_init_classes.clear();
    DirectSubclasses subclasses;
    if (fix_index.has_targets()) {
      subclasses = direct_subclasses(fix_index.index);
      const FixContext context{fix_index.canonical_paths, fix_index.index, fix_index.canonical_files, &subclasses,
                               fix_index.import_cache.get()};
      file_fixes = support::parallel_map(files, [&](const fs::path& path) { return fix_file(path, context); });
      veto_rules = build_veto_rules(fix_index.index, &subclasses);
    }
    freeing = std::jthread([](FixIndex, DirectSubclasses) {}, std::move(fix_index), std::move(subclasses));
  }
  CallSitePlan plan = merge_file_fixes(files, std::move(file_fixes), std::move(skipped_calls));
  plan.veto_rules = std::move(veto_rules);
  return apply_fix_plan(diff, format, diagnostics, std::move(plan));
}

}  // namespace brevant::fix
