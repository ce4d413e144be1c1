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
#include "support/exit_release.h"
#include "support/path_order.h"
#include "support/worker_pool.h"

namespace brevant::fix {

namespace fs = std::filesystem;

namespace {

// Ranks of the distinct path spellings of the merge: paths that compare equal
// share a rank, and ranks order as the paths do. Sorting by rank spares the
// merge a component-wise comparison of paths at every step. Spellings are
// views into the entries being merged, which must outlive the ranking.
class PathRanks {
 public:
  // The id of the spelling; entries of one file mostly repeat the last one.
  uint32_t id(std::string_view path) {
    if (!spellings_.empty() && spellings_[last_] == path) return last_;
    auto [it, added] = ids_.try_emplace(path, static_cast<uint32_t>(spellings_.size()));
    if (added) spellings_.push_back(path);
    last_ = it->second;
    return last_;
  }
  // Once every spelling has an id: the rank of each id.
  std::vector<uint32_t> ranks() const {
    std::vector<uint32_t> by_order(spellings_.size());
    for (uint32_t i = 0; i < by_order.size(); ++i) by_order[i] = i;
    std::sort(by_order.begin(), by_order.end(),
              [&](uint32_t a, uint32_t b) { return support::compare_paths(spellings_[a], spellings_[b]) < 0; });
    std::vector<uint32_t> rank(spellings_.size());
    for (size_t i = 0; i < by_order.size(); ++i) {
      const bool tied =
          i > 0 && support::compare_paths(spellings_[by_order[i - 1]], spellings_[by_order[i]]) == 0;
      rank[by_order[i]] = tied ? rank[by_order[i - 1]] : static_cast<uint32_t>(i);
    }
    return rank;
  }

 private:
  std::unordered_map<std::string_view, uint32_t> ids_;
  std::vector<std::string_view> spellings_;
  uint32_t last_ = 0;
};

// Sorted by path, line and column, stably, so that at one place the pass's
// entries (in file order) stay ahead of the check's. There are many entries
// but few paths: each distinct path is ranked once, and the entries are
// ordered by rank. `skipped` is the entries in their merged order; each is
// moved once, into its place.
std::vector<model::SkippedCall> sorted_skipped_calls(const std::vector<model::SkippedCall*>& skipped) {
  PathRanks paths;
  std::vector<uint32_t> path_of(skipped.size());
  for (size_t i = 0; i < skipped.size(); ++i) path_of[i] = paths.id(skipped[i]->path.native());
  const std::vector<uint32_t> rank = paths.ranks();
  std::vector<uint32_t> order(skipped.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const model::SkippedCall& x = *skipped[a];
    const model::SkippedCall& y = *skipped[b];
    return std::tie(rank[path_of[a]], x.line, x.column, a) < std::tie(rank[path_of[b]], y.line, y.column, b);
  });
  std::vector<model::SkippedCall> sorted;
  sorted.reserve(skipped.size());
  for (uint32_t i : order) sorted.push_back(std::move(*skipped[i]));
  return sorted;
}

// The union of the files' vetoed sets. Where keys of two files compare equal
// (one path spelled two ways), the one of the earlier file stays, as a set
// merge in file order keeps it.
std::set<model::DefaultKey> merged_vetoes(const std::vector<FileFix>& file_fixes, size_t count) {
  struct Entry {
    uint32_t path;  // id, then rank
    uint32_t start;
    uint32_t end;
    const model::DefaultKey* key;
  };
  PathRanks paths;
  std::vector<Entry> entries;
  for (size_t i = 0; i < count; ++i) {
    for (const model::DefaultKey& key : file_fixes[i].vetoed) {
      entries.push_back(Entry{paths.id(key.path.native()), key.start, key.end, &key});
    }
  }
  const std::vector<uint32_t> rank = paths.ranks();
  for (Entry& entry : entries) entry.path = rank[entry.path];
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.path, a.start, a.end) < std::tie(b.path, b.start, b.end);
  });
  std::set<model::DefaultKey> out;
  const Entry* previous = nullptr;
  for (const Entry& entry : entries) {
    if (previous != nullptr && previous->path == entry.path && previous->start == entry.start &&
        previous->end == entry.end) {
      continue;
    }
    previous = &entry;
    out.emplace_hint(out.end(), *entry.key);
  }
  return out;
}

}  // namespace

CallSitePlan merge_file_fixes(const std::vector<fs::path>& files, std::vector<FileFix> file_fixes,
                              std::vector<model::SkippedCall> check_skipped) {
  CallSitePlan plan;
  const size_t merged = std::min(file_fixes.size(), files.size());
  std::vector<model::SkippedCall*> skipped;
  size_t skipped_count = check_skipped.size();
  for (size_t i = 0; i < merged; ++i) skipped_count += file_fixes[i].skipped.size();
  skipped.reserve(skipped_count);
  for (size_t i = 0; i < merged; ++i) {
    FileFix& fix = file_fixes[i];
    if (!fix.edits.empty()) {
      auto& edits = plan.edits_by_path[files[i]];
      std::move(fix.edits.begin(), fix.edits.end(), std::back_inserter(edits));
    }
    for (model::SkippedCall& call : fix.skipped) skipped.push_back(&call);
  }
  for (model::SkippedCall& call : check_skipped) skipped.push_back(&call);
  plan.vetoed = merged_vetoes(file_fixes, merged);
  plan.skipped = sorted_skipped_calls(skipped);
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
  auto status = apply_fix_plan(diff, format, diagnostics, std::move(plan));
  support::release_at_exit(std::move(diagnostics));
  return status;
}

}  // namespace brevant::fix
