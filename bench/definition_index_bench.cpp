// Times building the fixer's definition index over every .py file of a tree (a
// copy of the standard library in the check benchmark) exactly as a fix run
// builds it: fix::build_fix_index (canonical paths, reading, parsing and
// binding on the worker pool, recording every module, star re-exports,
// re-exported bases, class orders and hashed lookup tables, constructor
// targets, and beside the last of those the direct subclasses that the
// call-site pass reads), then the veto rules, which the run builds beside
// that pass. The run leaves the index to the process's exit, so each run's
// index is kept here too, and every build starts on fresh memory as the run's
// does. One fix target is registered so that the index is built at all.
// Usage: definition_index_bench DIR [--runs N]. Prints the median run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fix/index/dataclass_vetoes.h"
#include "fix/index/fix_index.h"
#include "fix/index/veto_rules.h"
#include "model/module_resolution.h"

namespace fs = std::filesystem;
using namespace brevant;

namespace {

struct Times {
  double build = 0;  // build_fix_index
  double rules = 0;  // build_veto_rules
  size_t classes = 0;
  size_t aliases = 0;
  size_t bindings = 0;

  double index() const { return build; }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Times build_once(const std::vector<fs::path>& files, std::vector<std::unique_ptr<fix::FixIndex>>& kept) {
  Times times;
  model::FixTarget target;
  target.qualname = "definition_index_bench_target";
  target.file = files.front();
  target.kind = model::FunctionTarget{};

  auto start = std::chrono::steady_clock::now();
  auto fix_index = std::make_unique<fix::FixIndex>(fix::build_fix_index(files, {target}, {}));
  times.build = seconds_since(start);

  times.classes = fix_index->index.class_members.size();
  times.aliases = fix_index->index.assignment_aliases.size();
  times.bindings = fix_index->index.bindings.size();

  start = std::chrono::steady_clock::now();
  std::vector<fix::VetoRule> rules = fix::build_veto_rules(fix_index->index, &fix_index->subclasses);
  times.rules = seconds_since(start);
  kept.push_back(std::move(fix_index));
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: definition_index_bench DIR [--runs N]\n", stderr);
    return 2;
  }
  int runs = 3;
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  }
  support::PathSet checked;
  std::error_code error;
  for (fs::recursive_directory_iterator it(argv[1], error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file() && it->path().extension() == ".py") checked.insert(model::canonical_path(it->path()));
  }
  std::vector<fs::path> files(checked.begin(), checked.end());
  if (files.empty()) {
    std::fputs("definition_index_bench: no .py files\n", stderr);
    return 2;
  }

  std::vector<Times> all;
  std::vector<std::unique_ptr<fix::FixIndex>> kept;
  for (int run = 0; run < runs; ++run) all.push_back(build_once(files, kept));
  std::sort(all.begin(), all.end(), [](const Times& a, const Times& b) { return a.index() < b.index(); });
  const Times& best = all[all.size() / 2];
  fmt::print(
      "definition index: {:.3f} s ({} files, {} classes, {} aliases, {} bindings; build_fix_index {:.3f} s; "
      "veto rules beside the call-site pass {:.3f} s)\n",
      best.index(), files.size(), best.classes, best.aliases, best.bindings, best.build, best.rules);
  return 0;
}
