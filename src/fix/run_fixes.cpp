// The fix run: the index of the checked files, the call-site pass over every
// file on the worker pool, the in-order merge, then the apply step.
#include "fix/run_fixes.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_sort.h>

#include "fix/apply/apply_fixes.h"
#include "fix/index/class_order.h"
#include "fix/index/dataclass_vetoes.h"
#include "fix/index/exception_vetoes.h"
#include "fix/index/fix_index.h"
#include "fix/index/iterator_vetoes.h"
#include "fix/index/metaclass_vetoes.h"
#include "fix/index/unchecked_files.h"
#include "fix/index/veto_rules.h"
#include "fix/pass/fix_file.h"
#include "support/exit_release.h"
#include "support/interned_path.h"
#include "support/path_order.h"
#include "support/source_text.h"
#include "support/worker_pool.h"

namespace brevant::fix {

namespace fs = std::filesystem;

namespace {

// Ranks of the distinct path spellings of the merge: paths that compare equal
// share a rank, and ranks order as the paths do. Sorting by rank spares the
// merge a component-wise comparison of paths at every step. The entries'
// paths are interned, one stored path a spelling, so a spelling is known by
// its stored path's address.
class PathRanks {
 public:
  // The id of the spelling; entries of one file mostly repeat the last one.
  uint32_t id(const support::InternedPath& path) {
    const support::StoredPath* stored = &path.stored();
    if (!spellings_.empty() && spellings_[last_] == stored) return last_;
    auto [it, added] = ids_.try_emplace(stored, static_cast<uint32_t>(spellings_.size()));
    if (added) spellings_.push_back(stored);
    last_ = it->second;
    return last_;
  }
  // Once every spelling has an id: the rank of each id.
  std::vector<uint32_t> ranks() const {
    std::vector<uint32_t> by_order(spellings_.size());
    for (uint32_t i = 0; i < by_order.size(); ++i) by_order[i] = i;
    auto compare = [&](uint32_t a, uint32_t b) {
      return support::compare_paths(std::string_view(spellings_[a]->path.native()),
                                    std::string_view(spellings_[b]->path.native()));
    };
    std::sort(by_order.begin(), by_order.end(), [&](uint32_t a, uint32_t b) { return compare(a, b) < 0; });
    std::vector<uint32_t> rank(spellings_.size());
    for (size_t i = 0; i < by_order.size(); ++i) {
      const bool tied = i > 0 && compare(by_order[i - 1], by_order[i]) == 0;
      rank[by_order[i]] = tied ? rank[by_order[i - 1]] : static_cast<uint32_t>(i);
    }
    return rank;
  }

 private:
  std::unordered_map<const support::StoredPath*, uint32_t> ids_;
  std::vector<const support::StoredPath*> spellings_;
  uint32_t last_ = 0;
};

// A stretch of consecutive entries of one list that share a path spelling.
struct SkippedRun {
  std::vector<model::SkippedCall>* list;
  size_t begin;
  size_t end;
  uint32_t path;  // id, then rank
};

bool before(const model::SkippedCall& a, const model::SkippedCall& b) {
  return std::tie(a.line, a.column) < std::tie(b.line, b.column);
}

void add_runs(std::vector<model::SkippedCall>& list, std::vector<SkippedRun>& runs) {
  for (size_t begin = 0; begin < list.size();) {
    const support::StoredPath* path = &list[begin].path.stored();  // one spelling, one stored path
    size_t end = begin + 1;
    while (end < list.size() && &list[end].path.stored() == path) ++end;
    runs.push_back(SkippedRun{&list, begin, end, 0});
    begin = end;
  }
}

// Sorted by path, line and column, stably, so that at one place the pass's
// entries (each file's in the order recorded, files in order) stay ahead of
// the check's. The lists hold few spellings in long stretches: each stretch
// is sorted by place on the worker pool, the stretches are ordered by the rank
// of their path (stably), and stretches of one rank are merged, earlier first
// on a tie, which is the order a stable sort of all entries gives.
std::vector<model::SkippedCall> sorted_skipped_calls(std::vector<FileFix>& file_fixes, size_t count,
                                                     std::vector<model::SkippedCall>& check_skipped) {
  std::vector<SkippedRun> runs;
  for (size_t i = 0; i < count; ++i) add_runs(file_fixes[i].skipped, runs);
  add_runs(check_skipped, runs);

  PathRanks paths;
  for (SkippedRun& run : runs) run.path = paths.id((*run.list)[run.begin].path);
  const std::vector<uint32_t> rank = paths.ranks();
  for (SkippedRun& run : runs) run.path = rank[run.path];
  std::stable_sort(runs.begin(), runs.end(), [](const SkippedRun& a, const SkippedRun& b) { return a.path < b.path; });

  // Groups of runs of one rank, and where each group's entries start.
  std::vector<size_t> group_starts;  // index into runs
  std::vector<size_t> offsets;       // index into the result
  size_t total = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    if (r == 0 || runs[r].path != runs[r - 1].path) {
      group_starts.push_back(r);
      offsets.push_back(total);
    }
    total += runs[r].end - runs[r].begin;
  }
  group_starts.push_back(runs.size());

  // Copies of one empty entry: a default-constructed one would look its
  // empty path up in the interned paths, each of them.
  std::vector<model::SkippedCall> sorted(total, model::SkippedCall{});
  tbb::parallel_for(tbb::blocked_range<size_t>(0, offsets.size()), [&](const tbb::blocked_range<size_t>& range) {
    for (size_t g = range.begin(); g != range.end(); ++g) {
      const std::span<SkippedRun> group(runs.data() + group_starts[g], runs.data() + group_starts[g + 1]);
      for (SkippedRun& run : group) {
        auto first = run.list->begin() + static_cast<ptrdiff_t>(run.begin);
        auto last = run.list->begin() + static_cast<ptrdiff_t>(run.end);
        if (!std::is_sorted(first, last, before)) std::stable_sort(first, last, before);
      }
      size_t out = offsets[g];
      if (group.size() == 1) {
        for (size_t i = group[0].begin; i < group[0].end; ++i) sorted[out++] = std::move((*group[0].list)[i]);
        continue;
      }
      // Each time the head that comes first; the earliest run's on a tie.
      while (true) {
        SkippedRun* next = nullptr;
        for (SkippedRun& run : group) {
          if (run.begin == run.end) continue;
          if (next == nullptr || before((*run.list)[run.begin], (*next->list)[next->begin])) next = &run;
        }
        if (next == nullptr) break;
        sorted[out++] = std::move((*next->list)[next->begin++]);
      }
    }
  });
  return sorted;
}

// The union of the files' vetoed sets. Where keys of two files compare equal
// (one path spelled two ways), the one of the earlier file stays, as a set
// merge in file order keeps it.
std::set<model::DefaultKey> merged_vetoes(std::vector<FileFix>& file_fixes, size_t count) {
  struct Entry {
    uint32_t path;  // id, then rank
    uint32_t start;
    uint32_t end;
    uint32_t file;
    std::set<model::DefaultKey>::const_iterator key;
  };
  PathRanks paths;
  std::vector<Entry> entries;
  size_t keys = 0;
  for (size_t i = 0; i < count; ++i) keys += file_fixes[i].vetoed.size();
  entries.reserve(keys);
  for (size_t i = 0; i < count; ++i) {
    const std::set<model::DefaultKey>& vetoed = file_fixes[i].vetoed;
    for (auto it = vetoed.begin(); it != vetoed.end(); ++it) {
      entries.push_back(Entry{paths.id(it->path), it->start, it->end, static_cast<uint32_t>(i), it});
    }
  }
  const std::vector<uint32_t> rank = paths.ranks();
  for (Entry& entry : entries) entry.path = rank[entry.path];
  // A file's set holds a key once, so ties are broken by file as a stable
  // sort would; the order is total, so sorting on the pool gives it too.
  tbb::parallel_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.path, a.start, a.end, a.file) < std::tie(b.path, b.start, b.end, b.file);
  });
  // The kept keys' nodes move over from the files' sets as they are.
  std::set<model::DefaultKey> out;
  const Entry* previous = nullptr;
  for (const Entry& entry : entries) {
    if (previous != nullptr && previous->path == entry.path && previous->start == entry.start &&
        previous->end == entry.end) {
      continue;
    }
    previous = &entry;
    out.insert(out.end(), file_fixes[entry.file].vetoed.extract(entry.key));
  }
  return out;
}

}  // namespace

CallSitePlan merge_file_fixes(const std::vector<fs::path>& files, std::vector<FileFix> file_fixes,
                              std::vector<model::SkippedCall> check_skipped) {
  CallSitePlan plan;
  const size_t merged = std::min(file_fixes.size(), files.size());
  // The skipped calls are merged on the pool beside the edits and the vetoes;
  // each side reads its own members of the files' results.
  support::run_beside([&] { plan.skipped = sorted_skipped_calls(file_fixes, merged, check_skipped); },
                      [&] {
                        for (size_t i = 0; i < merged; ++i) {
                          FileFix& fix = file_fixes[i];
                          if (fix.edits.empty()) continue;
                          plan.texts.try_emplace(files[i], std::move(fix.text));
                          auto& edits = plan.edits_by_path[files[i]];
                          if (edits.empty()) {
                            edits = std::move(fix.edits);
                          } else {
                            std::move(fix.edits.begin(), fix.edits.end(), std::back_inserter(edits));
                          }
                        }
                        plan.vetoed = merged_vetoes(file_fixes, merged);
                      });
  // What is left of the pass's results: the moved-from records, whose
  // buffers are given back for the steps after the merge to use again, and
  // the vetoes merged away, left to the process's exit.
  for (size_t i = 0; i < merged; ++i) {
    std::vector<model::SkippedCall>().swap(file_fixes[i].skipped);
    std::vector<Edit>().swap(file_fixes[i].edits);
  }
  std::vector<model::SkippedCall>().swap(check_skipped);
  support::release_at_exit(std::move(file_fixes));
  return plan;
}

Result<uint8_t> run_fixes(bool diff, report::OutputFormat format, const std::vector<fs::path>& files,
                          std::vector<report::Diagnostic> diagnostics, std::vector<model::FixTarget> fix_targets,
                          std::vector<model::GeneratedInitClass> generated_init_classes,
                          std::vector<model::SkippedCall> skipped_calls,
                          std::vector<std::optional<uint64_t>> text_fingerprints) {
  std::vector<FileFix> file_fixes;
  std::vector<VetoRule> veto_rules;
  std::set<model::DefaultKey> unchecked_vetoes;
  {
    // The index lives only for the pass; the jobs share it read-only.
    FixIndex fix_index = build_fix_index(files, std::move(fix_targets), generated_init_classes);
    generated_init_classes.clear();
    if (fix_index.has_targets()) {
      const FixContext context{
          fix_index.canonical_paths,    fix_index.index,         fix_index.canonical_files, &fix_index.subclasses,
          fix_index.import_cache.get(), &fix_index.star_sources, fix_index.tables};
      // The veto rules and the vetoes of what the pass cannot see read only
      // the finished index (and the check's diagnostics): they are found
      // beside the pass, each into a set of its own, and the sets are joined
      // in the order they were once filled in, so that of keys that compare
      // equal the same one stays.
      std::set<model::DefaultKey> iterator_vetoes, metaclass_vetoes, exception_vetoes;
      // The pass's order is found before the vetoes start: the calling thread,
      // waiting on the pool for the files' sizes beside them, would take one of
      // their long jobs and start the pass only when it ends.
      const std::vector<uint32_t> pass_order = support::largest_files_first(files);
      support::run_beside(
          [&] {
            tbb::parallel_invoke([&] { veto_rules = build_veto_rules(fix_index.index, &fix_index.subclasses); },
                                 [&] {
                                   keep_defaults_named_in_unchecked_files(diagnostics, fix_index.index,
                                                                          unchecked_vetoes, skipped_calls);
                                 },
                                 [&] { keep_iterator_method_defaults(fix_index.index, iterator_vetoes); },
                                 [&] { keep_metaclass_defaults(fix_index.index, metaclass_vetoes); },
                                 [&] { keep_rebuilt_exception_defaults(fix_index.index, exception_vetoes); });
          },
          [&] {
            file_fixes = support::parallel_map_index_in_order(pass_order,
                                                              [&](size_t i) { return fix_file(files[i], context); });
          });
      for (std::set<model::DefaultKey>* found : {&iterator_vetoes, &metaclass_vetoes, &exception_vetoes})
        unchecked_vetoes.merge(*found);
    }
    // Freeing the index's millions of small nodes takes one thread longer
    // than all the steps after the pass: it is left to the process's exit.
    support::release_at_exit(std::move(fix_index));
  }
  CallSitePlan plan = merge_file_fixes(files, std::move(file_fixes), std::move(skipped_calls));
  plan.veto_rules = std::move(veto_rules);
  // A default the pass keeps (a field read as a class attribute) keeps those
  // that must stay with it, as the vetoes found after the pass do.
  plan.vetoed.insert(unchecked_vetoes.begin(), unchecked_vetoes.end());
  if (!plan.vetoed.empty()) close_vetoes(plan.veto_rules, plan.vetoed);
  // The files come mostly in path order: each is tried at the map's end first.
  for (size_t i = 0; i < std::min(files.size(), text_fingerprints.size()); ++i) {
    if (text_fingerprints[i])
      plan.checked_fingerprints.try_emplace(plan.checked_fingerprints.end(), files[i], *text_fingerprints[i]);
  }
  auto status = apply_fix_plan(diff, format, diagnostics, std::move(plan));
  support::release_at_exit(std::move(diagnostics));
  return status;
}

}  // namespace brevant::fix
